#include "win32/wizard_page.h"

#include "win32/control_ids.h"
#include "win32/ui.h"

namespace qm::win32 {

namespace {

constexpr int kClientWidth = 492;
constexpr int kClientHeight = 354;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

}  // namespace

WizardPage::~WizardPage() {
  if (hwnd_) DestroyWindow(hwnd_);
  for (HFONT f : {font_, bold_})
    if (f) DeleteObject(f);
  if (white_) DeleteObject(white_);
}

bool WizardPage::CreatePage(const wchar_t* cls, WNDPROC proc, void* object, HWND owner,
                            const std::string& headline1, const std::string& headline2,
                            int bevelLeft) {
  owner_ = owner;
  RegisterWindowClass(cls, proc, IDC_ARROW,
                      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
  RECT rc{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  AdjustWindowRectEx(&rc, kStyle, FALSE, 0);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  CreateWindowExW(0, cls, L"", kStyle, x, y, w, h, owner, nullptr, GetModuleHandleW(nullptr),
                  object);
  if (!hwnd_) return false;

  font_ = MakeFont(L"MS Sans Serif", 11);
  bold_ = MakeFont(L"MS Sans Serif", 11, true);
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  const DWORD vis = WS_VISIBLE;
  HWND top = CreateChild(kImageClass, "", vis, -85, 0, 526, 55, hwnd_, IDC_BANNER_TOP, nullptr);
  SetImageBitmap(top, MakeWhiteBitmap(Scale(526), Scale(55)));
  HWND small = CreateChild(kImageClass, "", vis, 431, -4, 61, 61, hwnd_, IDC_BANNER_SMALL, nullptr);
  SetImageBitmap(small, MakeWizardPicture());
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, bevelLeft, 47, 497, 2, hwnd_,
              IDC_BANNER_BEVEL_TOP, nullptr);
  // The bottom line lies under the large picture of the destination window (56 + 253), so
  // that the picture ends on it rather than reaching across it.
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, bevelLeft, 309, 497, 2, hwnd_,
              IDC_BANNER_BEVEL_BOTTOM, nullptr);
  HWND h1 = CreateChild(L"STATIC", headline1, vis | SS_LEFT | SS_NOPREFIX, 24, 10, 400, 16, hwnd_,
                        IDC_BANNER_HEADLINE1, bold_);
  HWND h2 = CreateChild(L"STATIC", headline2, vis | SS_LEFT | SS_NOPREFIX, 40, 26, 400, 16, hwnd_,
                        IDC_BANNER_HEADLINE2, font_);
  AutoSizeLabel(h1);
  AutoSizeLabel(h2);
  // The headlines lie on the banner.
  SetWindowPos(h1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(h2, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

void WizardPage::SetHeadlines(const std::string& first, const std::string& second) {
  SetText(Ctl(IDC_BANNER_HEADLINE1), first);
  SetText(Ctl(IDC_BANNER_HEADLINE2), second);
  AutoSizeLabel(Ctl(IDC_BANNER_HEADLINE1));
  AutoSizeLabel(Ctl(IDC_BANNER_HEADLINE2));
}

bool WizardPage::HandlePageMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_CTLCOLORSTATIC: {
      int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
      if (id == IDC_BANNER_HEADLINE1 || id == IDC_BANNER_HEADLINE2) {
        SetBkColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
        *result = reinterpret_cast<LRESULT>(white_);
        return true;
      }
      return false;
    }
    case WM_SYSCOMMAND:
      // The application window carries the taskbar button; minimising goes through it.
      if ((wp & 0xFFF0) == SC_MINIMIZE && owner_) {
        ShowWindow(owner_, SW_MINIMIZE);
        *result = 0;
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace qm::win32
