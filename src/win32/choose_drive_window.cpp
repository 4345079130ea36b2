#include "win32/choose_drive_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include "win32/control_ids.h"
#include "win32/kit/keyboard.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

constexpr int kClientWidth = 249;
constexpr int kClientHeight = 105;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

// "c: [Label]" as the classic drive list writes a drive, without asking a removable drive that
// holds no medium for its label.
std::wstring DriveText(wchar_t letter) {
  std::wstring root{letter, L':', L'\\'};
  std::wstring text{static_cast<wchar_t>(towlower(letter)), L':'};
  const UINT type = GetDriveTypeW(root.c_str());
  wchar_t label[MAX_PATH + 1] = L"";
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  BOOL ok = GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                  nullptr, 0);
  SetErrorMode(oldMode);
  if (ok && label[0]) {
    text += L" [";
    text += label;
    text += L"]";
  } else if (type == DRIVE_REMOTE) {
    text += L" [network]";
  }
  return text;
}

}  // namespace

ChooseDriveWindow::~ChooseDriveWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

bool ChooseDriveWindow::Create(HWND owner) {
  owner_ = owner;
  RegisterWindowClass(kChooseDriveWindowClass, WindowObject<ChooseDriveWindow>::Proc);
  RECT rc{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  AdjustWindowRectEx(&rc, kStyle, FALSE, kExStyle);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  CreateWindowExW(kExStyle, kChooseDriveWindowClass, L"", kStyle, x, y, w, h, owner, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd_) return false;
  font_ = MakeFont(L"MS Sans Serif", 11);
  const DWORD vis = WS_VISIBLE;
  CreateChild(L"STATIC", "Choose drive", vis | SS_LEFT, 8, 8, 233, 14, hwnd_, IDC_DRIVE_LABEL,
              font_);
  CreateChild(WC_COMBOBOXEXW, "", vis | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 8, 26, 233, 200,
              hwnd_, IDC_DRIVE_LIST, font_);
  CreateChild(L"BUTTON", "&OK", vis | WS_TABSTOP | BS_DEFPUSHBUTTON, 86, 70, 75, 25, hwnd_,
              IDC_DRIVE_OK, font_);
  CreateChild(L"BUTTON", "C&ancel", vis | WS_TABSTOP | BS_PUSHBUTTON, 166, 70, 75, 25, hwnd_,
              IDC_DRIVE_CANCEL, font_);
  FillDrives();
  // Enter is OK, Escape is Cancel.
  UseDialogKeys(hwnd_, IDC_DRIVE_OK);
  return true;
}

void ChooseDriveWindow::FillDrives() {
  HWND list = GetDlgItem(hwnd_, IDC_DRIVE_LIST);
  SHFILEINFOW info{};
  auto images = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (images) SendMessageW(list, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  wchar_t current[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, current);
  const wchar_t currentLetter = static_cast<wchar_t>(towupper(current[0]));
  const DWORD mask = GetLogicalDrives();
  int selected = 0;
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    std::wstring root{letter, L':', L'\\'};
    SHFILEINFOW fi{};
    SHGetFileInfoW(root.c_str(), 0, &fi, sizeof fi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    std::wstring text = DriveText(letter);
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = -1;
    item.pszText = text.data();
    item.iImage = item.iSelectedImage = fi.iIcon;
    SendMessageW(list, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (letter == currentLetter) selected = static_cast<int>(letters_.size());
    letters_ += static_cast<char>('A' + i);
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

char ChooseDriveWindow::SelectedDrive() {
  LRESULT line = SendMessageW(GetDlgItem(hwnd_, IDC_DRIVE_LIST), CB_GETCURSEL, 0, 0);
  if (line < 0 || static_cast<size_t>(line) >= letters_.size()) return 'C';
  return letters_[static_cast<size_t>(line)];
}

install::ChooseDriveView::Answer ChooseDriveWindow::Ask(const std::string& caption, char drive) {
  if (!hwnd_ || shown_) return {drive, false};
  const size_t line = letters_.find(drive);
  if (line != std::string::npos)
    SendMessageW(GetDlgItem(hwnd_, IDC_DRIVE_LIST), CB_SETCURSEL, static_cast<WPARAM>(line), 0);
  confirmed_ = false;
  SetText(hwnd_, caption);
  shown_ = true;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  FocusControl(GetDlgItem(hwnd_, IDC_DRIVE_LIST));
  RunModalLoop(hwnd_, owner, [this] { return !shown_; });
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  shown_ = false;
  return {SelectedDrive(), confirmed_};
}

void ChooseDriveWindow::Close(bool confirmed) {
  confirmed_ = confirmed;
  if (HWND owner = GetWindow(hwnd_, GW_OWNER)) EnableWindow(owner, TRUE);
  ShowWindow(hwnd_, SW_HIDE);
  shown_ = false;
}

LRESULT ChooseDriveWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  if (HandleKeyboardMessage(hwnd_, msg, wp, lp, result)) return result;
  if (HandleFocusMessage(hwnd_, msg, wp, result)) return result;
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_DRIVE_OK || LOWORD(wp) == IDOK) {
        Close(true);
        return 0;
      }
      if (LOWORD(wp) == IDC_DRIVE_CANCEL || LOWORD(wp) == IDCANCEL) {
        Close(false);
        return 0;
      }
      break;
    case WM_CLOSE:
      Close(false);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace qm::win32
