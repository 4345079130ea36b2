// Processing of pending window messages from inside long operations.
#include "win32/kit/keyboard.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

void PumpPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The main loop must still see it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // The windows keep their keyboard handling while a long operation runs (Escape and Cancel
    // in the progress window, for one).
    if (TranslateDialogKeys(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32MessagePump::ProcessMessages() {
  PumpPendingMessages();
}

}  // namespace qm::win32
