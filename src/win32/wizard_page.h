// What the installation windows share: a fixed window of 492 x 354 design pixels centred on
// the screen, with a white banner that carries two headlines and the small picture, and the
// separator lines under the banner and above the buttons.
#pragma once

#include <windows.h>

#include <string>

namespace qm::win32 {

class WizardPage {
 public:
  WizardPage() = default;
  WizardPage(const WizardPage&) = delete;
  WizardPage& operator=(const WizardPage&) = delete;
  ~WizardPage();

  HWND hwnd() const { return hwnd_; }
  void SetHeadlines(const std::string& first, const std::string& second);

 protected:
  // Registers the class, creates the hidden window (its object passed as creation parameter)
  // and the banner. `bevelLeft` is where the separator lines start.
  bool CreatePage(const wchar_t* cls, WNDPROC proc, void* object, HWND owner,
                  const std::string& headline1, const std::string& headline2, int bevelLeft);
  // The banner's colours and the minimise request; true when the message was handled.
  bool HandlePageMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  HWND Ctl(int id) const { return GetDlgItem(hwnd_, id); }

  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;

 private:
  HBRUSH white_ = nullptr;
};

}  // namespace qm::win32
