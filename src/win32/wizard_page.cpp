/*
 * Builds the frame the installation pages share and handles its messages. CreatePage makes the 492
 * x 354 frame, the banner, two etched separator lines and the two headlines; HandlePageMessage
 * colours the headlines and passes minimise requests to the owner. A page calls CreatePage from
 * its Create and HandlePageMessage first in its window procedure.
 */
#include "win32/wizard_page.h"

#include "win32/control_ids.h"
#include "win32/ui.h"

namespace qm::win32 {

namespace {

constexpr int kClientWidth = 492;
constexpr int kClientHeight = 354;

}  // namespace

bool WizardPage::CreatePage(const wchar_t* cls, WNDPROC proc, void* object, HWND owner,
                            const std::string& headline1, const std::string& headline2,
                            int bevelLeft) {
  // Set before the frame exists, so a minimise request during creation can already reach the
  // owner.
  owner_ = owner;
  if (!CreateFrame(cls, proc, object, owner, kClientWidth, kClientHeight)) return false;

  const DWORD vis = WS_VISIBLE;
  CreateBanner(RECT{-85, 0, 441, 55}, IDC_BANNER_TOP, 431, -4, IDC_BANNER_SMALL);
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, bevelLeft, 47, 497, 2, hwnd_,
              IDC_BANNER_BEVEL_TOP, nullptr);
  // The bottom line lies under the large picture of the destination window (56 + 253), so
  // that the picture ends on it rather than reaching across it.
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, bevelLeft, 309, 497, 2, hwnd_,
              IDC_BANNER_BEVEL_BOTTOM, nullptr);
  // The first headline is bold; the second is indented to x 40 in the normal font.
  HWND h1 = CreateChild(L"STATIC", headline1, vis | SS_LEFT | SS_NOPREFIX, 24, 10, 400, 16, hwnd_,
                        IDC_BANNER_HEADLINE1, bold_);
  HWND h2 = CreateChild(L"STATIC", headline2, vis | SS_LEFT | SS_NOPREFIX, 40, 26, 400, 16, hwnd_,
                        IDC_BANNER_HEADLINE2, font_);
  AutoSizeLabel(h1);
  AutoSizeLabel(h2);
  // The labels are sized to their texts before being laid on the banner.
  LayOnBanner({h1, h2});
  return true;
}

void WizardPage::SetHeadlines(const std::string& first, const std::string& second) {
  SetText(Ctl(IDC_BANNER_HEADLINE1), first);
  SetText(Ctl(IDC_BANNER_HEADLINE2), second);
  // Resized after the text changes, so a longer headline is not clipped.
  AutoSizeLabel(Ctl(IDC_BANNER_HEADLINE1));
  AutoSizeLabel(Ctl(IDC_BANNER_HEADLINE2));
}

bool WizardPage::HandlePageMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (ColourBannerText(msg, wp, lp, {IDC_BANNER_HEADLINE1, IDC_BANNER_HEADLINE2}, result))
    return true;
  // The application window carries the taskbar button; minimising goes through it.
  if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_MINIMIZE && owner_) {
    // The owner is minimised instead, and the page's own minimise does not run.
    ShowWindow(owner_, SW_MINIMIZE);
    *result = 0;
    return true;
  }
  return false;
}

}  // namespace qm::win32
