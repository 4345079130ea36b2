#include "win32/screenshot_panel.h"

#include "base/file_io.h"
#include "win32/control_ids.h"
#include "win32/picture.h"
#include "win32/services/services_win32.h"
#include "win32/ui.h"

namespace qm::win32 {

HWND ScreenshotPanel::Ctl(int id) const {
  if (id == IDC_IMAGE_PICTURE) return GetDlgItem(GetDlgItem(parent_, IDC_PANEL_NOSCREENSHOT), id);
  return GetDlgItem(parent_, id);
}

void ScreenshotPanel::Create(HWND parent, HFONT font, HFONT captionFont) {
  parent_ = parent;
  const DWORD flat = WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT;
  HWND panel = CreateChild(kPanelClass, "", WS_VISIBLE | kPanelGrayCaption, 341, 80, 283, 177,
                           parent, IDC_PANEL_NOSCREENSHOT, captionFont);
  // A click on the picture opens it in the system's viewer.
  CreateChild(kImageClass, "", SS_NOTIFY, 1, 1, 281, 175, panel, IDC_IMAGE_PICTURE, nullptr);
  CreateChild(L"BUTTON", "<<", flat, 341, 58, 25, 21, parent, IDC_PREV_SS, font);
  CreateChild(L"BUTTON", ">>", flat, 368, 58, 25, 21, parent, IDC_NEXT_SS, font);
  CreateChild(L"STATIC", "", SS_RIGHT | SS_NOPREFIX, 471, 64, 150, 16, parent,
              IDC_SCREENSHOT_COUNTER, font);
}

void ScreenshotPanel::ShowEntry(int index, const catalogue::EntryDetails& d) {
  if (cat_.settings.ShowScreenshots) {
    catalogue::ShowPic(cat_, index, 0, shots_, host_);
    int show = d.screenshotButtonsVisible ? SW_SHOW : SW_HIDE;
    ShowWindow(Ctl(IDC_PREV_SS), show);
    ShowWindow(Ctl(IDC_NEXT_SS), show);
    ShowWindow(Ctl(IDC_SCREENSHOT_COUNTER), show);
    if (d.hasScreenshotList) SetText(Ctl(IDC_SCREENSHOT_COUNTER), d.screenshotCounter);
  }
  HWND panel = Ctl(IDC_PANEL_NOSCREENSHOT);
  if (!shots_.CurrentScreenshotName.empty()) {
    SetText(panel, "");
  } else {
    ShowWindow(Ctl(IDC_IMAGE_PICTURE), SW_HIDE);
    SetText(panel, cat_.LanguageTexts.NOSCREENSHOT);
  }
}

bool ScreenshotPanel::HandleClick(int id, int selected) {
  switch (id) {
    case IDC_NEXT_SS:
      catalogue::NextScreenshot(cat_, selected, shots_, host_);
      return true;
    case IDC_PREV_SS:
      catalogue::PreviousScreenshot(cat_, selected, shots_, host_);
      return true;
    case IDC_IMAGE_PICTURE:  // STN_CLICKED has the same code as BN_CLICKED
      PictureClick(selected);
      return true;
  }
  return false;
}

void ScreenshotPanel::PictureClick(int selected) {
  if (selected < 0 || shots_.CurrentScreenshotName.empty()) return;
  const catalogue::CatalogueSettings& s = cat_.settings;
  platform::Services& os = Win32Services();
  std::string directory = os.files->CurrentDir() + "\\" + s.MoreDir;
  if (shots_.source == catalogue::PictureSource::Archive) {
    // The viewer needs a file: the picture is put into the temporary folder first.
    resources_.ExtractMember(s.MorePrefix + shots_.CurrentScreenshotName);
    directory = session_.TempDir + s.MoreDir;
  }
  os.shell->ExecuteFile("Open", shots_.CurrentScreenshotName, "", directory,
                        platform::ShowMode::Normal, false);
  host_.FocusTree();
}

bool ScreenshotPanel::Host::ZipAvailable() {
  return p_.session_.ZipAvailable;
}

bool ScreenshotPanel::Host::ArchiveIdle() {
  return !p_.resources_.Zip().Busy();
}

std::optional<std::string> ScreenshotPanel::Host::ReadArchiveMember(const std::string& member) {
  // A picture that cannot be read simply is not shown.
  return p_.resources_.ReadMember(member);
}

bool ScreenshotPanel::Host::FileExists(const std::string& path) {
  return Win32Services().files->FileExists(path);
}

void ScreenshotPanel::Host::SetCounter(const std::string& text) {
  SetText(p_.Ctl(IDC_SCREENSHOT_COUNTER), text);
}

void ScreenshotPanel::Host::RevealPicture() {
  ShowWindow(p_.Ctl(IDC_IMAGE_PICTURE), SW_SHOW);
  SetText(p_.Ctl(IDC_PANEL_NOSCREENSHOT), "");
}

bool ScreenshotPanel::Host::Show(const std::string& data, bool transparent) {
  HBITMAP bmp = DecodePicture(data, transparent ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
  if (!bmp) return false;
  SetImageBitmap(p_.Ctl(IDC_IMAGE_PICTURE), bmp);
  return true;
}

bool ScreenshotPanel::Host::ShowPictureData(const std::string& data, catalogue::PictureKind) {
  // Pictures from the archive keep their own transparency.
  return Show(data, true);
}

bool ScreenshotPanel::Host::ShowPictureFile(const std::string& path, catalogue::PictureKind,
                                            bool transparent) {
  std::string data;
  if (!ReadWholeFile(path, data)) return false;
  return Show(data, transparent);
}

void ScreenshotPanel::Host::FocusTree() {
  if (p_.focusTree_) p_.focusTree_();
}

}  // namespace qm::win32
