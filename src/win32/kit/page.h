// The frame of the wizard-style windows of both programs (the installation windows of Setup.exe
// and Uninst.exe's window): a window of fixed client size centred on the screen, with the
// program's icon, the windows' font in normal and bold, and a white banner at the top whose
// headlines are painted on white.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace qm::win32 {

class PageWindow {
 public:
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 protected:
  PageWindow() = default;
  ~PageWindow();

  // Registers `cls` (once), creates the hidden window of `clientWidth` x `clientHeight` design
  // pixels with `object` as its creation parameter, and the fonts. False when the window could
  // not be made.
  bool CreateFrame(const wchar_t* cls, WNDPROC proc, void* object, HWND owner, int clientWidth,
                   int clientHeight);
  // The banner: the white strip (`strip`, design pixels) and the small picture at (`pictureX`,
  // `pictureY`). Controls made later lie under them until LayOnBanner puts them in front.
  void CreateBanner(RECT strip, int stripId, int pictureX, int pictureY, int pictureId);
  void LayOnBanner(std::initializer_list<HWND> controls);
  // WM_CTLCOLORSTATIC for the controls `ids` that lie on the banner: true with `result` set to
  // the white brush when the message is for one of them.
  bool ColourBannerText(UINT msg, WPARAM wp, LPARAM lp, std::initializer_list<int> ids,
                        LRESULT* result);
  HWND Ctl(int id) const { return GetDlgItem(hwnd_, id); }

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;

 private:
  HBRUSH white_ = nullptr;
};

// The style of the page windows: a caption with the system menu and a minimise box.
inline constexpr DWORD kPageStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

}  // namespace qm::win32
