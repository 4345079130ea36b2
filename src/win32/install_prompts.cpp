/*
 * Shows the installation's questions as Win32 message boxes and an input box, owned by the calling
 * thread's active window. Each method converts the UTF-8 caption and text to wide strings before
 * calling the platform. It turns the box's answer into the installer's bool, Choice or optional
 * string.
 */
#include "win32/install_prompts.h"

#include <windows.h>

#include "win32/input_box.h"
#include "win32/wide.h"

namespace qm::win32 {

bool Win32Prompts::Confirm(const std::string& caption, const std::string& text) {
  return MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(),
                     MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

bool Win32Prompts::AskYesNo(const std::string& caption, const std::string& text) {
  return MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// MB_DEFBUTTON2 makes No the default, so pressing Enter straight away answers No.
bool Win32Prompts::AskYesNoDefaultNo(const std::string& caption, const std::string& text) {
  return MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

install::Prompts::Choice Win32Prompts::AskYesNoCancel(const std::string& caption,
                                                      const std::string& text, Choice preset) {
  // Maps the preset to the default button: Yes is the first button and No the second. Any other
  // preset, Cancel included, selects the third button.
  const UINT button = preset == Choice::Yes  ? MB_DEFBUTTON1
                      : preset == Choice::No ? MB_DEFBUTTON2
                                             : MB_DEFBUTTON3;
  switch (MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(),
                      MB_YESNOCANCEL | MB_ICONQUESTION | button)) {
    case IDYES:
      return Choice::Yes;
    case IDNO:
      return Choice::No;
    // Any result other than Yes or No becomes Cancel, including closing the box with Escape and a
    // failed call (which returns 0).
    default:
      return Choice::Cancel;
  }
}

std::optional<std::string> Win32Prompts::AskPassword(const std::string& caption,
                                                     const std::string& prompt,
                                                     const std::string& initial) {
  // The masking and the empty result on cancel are left to InputBox, called with its final flag
  // set.
  return InputBox(GetActiveWindow(), caption, prompt, initial, true);
}

}  // namespace qm::win32
