// Clipboard text.
#include <cstring>

#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

// The clipboard needs an owner window for SetClipboardData; a message-only window serves.
HWND ClipboardOwner() {
  static HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  return owner;
}

}  // namespace

void Win32Clipboard::SetText(const std::string& text) {
  if (!OpenClipboard(ClipboardOwner())) throw platform::PlatformError("Cannot open clipboard");
  EmptyClipboard();
  const std::wstring w = Wide(text);
  const size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, w.c_str(), bytes);
      GlobalUnlock(mem);
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
}

}  // namespace qm::win32
