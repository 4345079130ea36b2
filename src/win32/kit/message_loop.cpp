#include "win32/kit/message_loop.h"

#include "win32/kit/keyboard.h"

namespace qm::win32 {

int RunMessageLoop(const std::function<bool(MSG&)>& preTranslate) {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (preTranslate && preTranslate(msg)) continue;
    if (TranslateDialogKeys(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

bool RunModalLoop(HWND dialog, HWND owner, const std::function<bool()>& finished,
                  const std::function<bool(const MSG&)>& filter) {
  if (owner) EnableWindow(owner, FALSE);
  MSG m{};
  bool quit = false;
  while (!finished()) {
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (filter && filter(m)) continue;
    if (TranslateDialogKeys(m)) continue;
    // A dialog without the kit's keyboard handling gets the system's.
    if (dialog && IsWindow(dialog) && !UsesDialogKeys(dialog) && IsDialogMessageW(dialog, &m))
      continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // The program is ending: leave the quit request to the main loop.
  if (quit) PostQuitMessage(static_cast<int>(m.wParam));
  if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
  return !quit;
}

}  // namespace qm::win32
