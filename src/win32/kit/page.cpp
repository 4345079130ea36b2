/*
 * Provides the shared frame of the wizard-style page windows. CreateFrame registers the class,
 * sizes the window from a scaled client area, centres it on the screen and makes the fonts and
 * brush. CreateBanner, LayOnBanner and ColourBannerText then build the white banner, bring chosen
 * controls in front of it and paint their text on white. The destructor frees what CreateFrame
 * made.
 */
#include "win32/kit/page.h"

#include "win32/kit/controls.h"
#include "win32/kit/scaling.h"

namespace qm::win32 {

// The window and its controls go first, so the fonts and brush are deleted only once nothing draws
// with them.
PageWindow::~PageWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  for (HFONT f : {font_, bold_})
    if (f) DeleteObject(f);
  if (white_) DeleteObject(white_);
}

bool PageWindow::CreateFrame(const wchar_t* cls, WNDPROC proc, void* object, HWND owner,
                             int clientWidth, int clientHeight) {
  RegisterWindowClass(cls, proc, IDC_ARROW,
                      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
  // Client 400 x 300 design pixels at 144 DPI gives 600 x 450 device pixels; AdjustWindowRectEx
  // then adds the caption and borders.
  RECT rc{0, 0, Scale(clientWidth), Scale(clientHeight)};
  AdjustWindowRectEx(&rc, kPageStyle, FALSE, 0);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // With a 1920-pixel-wide screen and a 616-pixel-wide window, x = (1920 - 616) / 2 = 652.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  CreateWindowExW(0, cls, L"", kPageStyle, x, y, w, h, owner, nullptr, GetModuleHandleW(nullptr),
                  object);
  // The return value of CreateWindowExW is not kept, so this check relies on hwnd_ having been set
  // during creation through `object`.
  if (!hwnd_) return false;
  // Fonts and brush are made only after the window exists; on failure nothing is left for the
  // destructor to delete.
  font_ = MakeFont(L"MS Sans Serif", 11);
  bold_ = MakeFont(L"MS Sans Serif", 11, true);
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  return true;
}

void PageWindow::CreateBanner(RECT strip, int stripId, int pictureX, int pictureY, int pictureId) {
  const int width = strip.right - strip.left, height = strip.bottom - strip.top;
  HWND top = CreateChild(kImageClass, "", WS_VISIBLE, strip.left, strip.top, width, height, hwnd_,
                         stripId, nullptr);
  // The bitmap is built at the current scale so that it fills the strip.
  SetImageBitmap(top, MakeWhiteBitmap(Scale(width), Scale(height)));
  HWND small = CreateChild(kImageClass, "", WS_VISIBLE, pictureX, pictureY, 61, 61, hwnd_,
                           pictureId, nullptr);
  SetImageBitmap(small, MakeWizardPicture());
}

// Each HWND_TOP call puts its control at the top of the z-order, so controls later in the list end
// up in front of earlier ones.
void PageWindow::LayOnBanner(std::initializer_list<HWND> controls) {
  for (HWND control : controls)
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool PageWindow::ColourBannerText(UINT msg, WPARAM wp, LPARAM lp, std::initializer_list<int> ids,
                                  LRESULT* result) {
  // Returning false for other messages and ids lets the caller go on with its own handling.
  if (msg != WM_CTLCOLORSTATIC) return false;
  const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
  for (int wanted : ids) {
    if (id == wanted) {
      SetBkColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
      *result = reinterpret_cast<LRESULT>(white_);
      return true;
    }
  }
  return false;
}

}  // namespace qm::win32
