// Modal message boxes.
#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

void Box(HWND owner, const std::string& caption, const std::string& text, UINT icon) {
  MessageBoxW(owner ? owner : GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(),
              MB_OK | icon);
}

}  // namespace

void Win32Dialogs::ShowInformation(const std::string& caption, const std::string& text) {
  Box(owner, caption, text, MB_ICONINFORMATION);
}

void Win32Dialogs::ShowError(const std::string& caption, const std::string& text) {
  Box(owner, caption, text, MB_ICONERROR);
}

}  // namespace qm::win32
