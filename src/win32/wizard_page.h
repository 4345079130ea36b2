// What the installation windows share: a page window of 492 x 354 design pixels centred on the
// screen, with a white banner that carries two headlines and the small picture, and the
// separator lines under the banner and above the buttons.
#pragma once

#include <windows.h>

#include <string>

#include "win32/kit/page.h"

namespace qm::win32 {

class WizardPage : public PageWindow {
 public:
  WizardPage() = default;

  void SetHeadlines(const std::string& first, const std::string& second);

 protected:
  // Registers the class, creates the hidden window (its object passed as creation parameter)
  // and the banner. `bevelLeft` is where the separator lines start.
  bool CreatePage(const wchar_t* cls, WNDPROC proc, void* object, HWND owner,
                  const std::string& headline1, const std::string& headline2, int bevelLeft);
  // The banner's colours and the minimise request; true when the message was handled.
  bool HandlePageMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

  HWND owner_ = nullptr;
};

}  // namespace qm::win32
