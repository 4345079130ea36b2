#include "win32/main_window.h"

#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/details.h"
#include "catalogue/icon_file.h"
#include "catalogue/startup.h"
#include "engines/zip/resource_temp.h"
#include "win32/control_ids.h"
#include "win32/decrypt_window.h"
#include "win32/input_box.h"
#include "win32/picture.h"
#include "win32/services/script_host.h"
#include "win32/services/services_win32.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

constexpr int kClientWidth = 630;
constexpr int kClientHeight = 514;
constexpr int kQuickInfoLeft = 8;
constexpr UINT kFirstActivation = WM_APP + 1;

// The program's folder as file discovery sees it.
class Win32Folder : public catalogue::CatalogueFolder {
 public:
  std::vector<std::string> Find(const std::string& pattern) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Wide(pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(Utf8(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
  }
  bool FileExists(const std::string& name) override {
    DWORD attr = GetFileAttributesW(Wide(name).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
  }
};

std::string CurrentDirectory() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
  return n ? Utf8(std::wstring_view(buf, n)) : std::string();
}

int TreeImage(int index) {
  return index < 0 ? I_IMAGENONE : index;
}

}  // namespace

bool IsXPOrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
  if (info.dwPlatformId > 2) return true;
  if (info.dwPlatformId < 2) return false;
  return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion > 0);
}

MainWindow::~MainWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  for (HFONT f : {font_, bold_, italic_, memoFont_, quickInfoFont_, shotFont_})
    if (f) DeleteObject(f);
  if (icons_) ImageList_Destroy(icons_);
  if (white_) DeleteObject(white_);
  for (const std::string& f : TempFileList) DeleteFileW(Wide(f).c_str());
}

HWND MainWindow::Ctl(int id) const {
  return GetDlgItem(hwnd_, id);
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CTLCOLORSTATIC: {
      auto child = reinterpret_cast<HWND>(lp);
      int id = GetDlgCtrlID(child);
      if (id == IDC_HEADLINE1 || id == IDC_HEADLINE2) {
        auto dc = reinterpret_cast<HDC>(wp);
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(white_);
      }
      break;
    }
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->idFrom == IDC_TREE && hdr->code == TVN_SELCHANGEDW) {
        TreeView1Change();
      } else if (hdr->idFrom == IDC_TREE && hdr->code == TVN_ITEMEXPANDEDW) {
        TreeView1Expanded(*reinterpret_cast<const NMTREEVIEWW*>(lp));
      } else if (hdr->idFrom == IDC_TREE && hdr->code == NM_DBLCLK) {
        // The tree still expands or collapses the node itself.
        InstallFromTree();
      }
      break;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        switch (LOWORD(wp)) {
          case IDC_EXIT:
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return 0;
          case IDC_NEXT_SS:
            catalogue::NextScreenshot(cat_, GetIndex(), shots_, pictureHost_);
            return 0;
          case IDC_PREV_SS:
            catalogue::PreviousScreenshot(cat_, GetIndex(), shots_, pictureHost_);
            return 0;
          case IDC_MORE:
            SBMoreClick();
            return 0;
          case IDC_INSTALL:
            SBInstallClick();
            return 0;
          case IDC_IMAGE_PICTURE:  // STN_CLICKED has the same code as BN_CLICKED
            ImagePictureClick();
            return 0;
          case IDC_SEARCH:
            sbSearchClick();
            return 0;
        }
      }
      break;
    case WM_SYSCOMMAND:
      // The application window carries the taskbar button; minimising goes through it.
      if ((wp & 0xFFF0) == SC_MINIMIZE && owner_) {
        ShowWindow(owner_, SW_MINIMIZE);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && cat_.settings.FirstActivation) {
        cat_.settings.FirstActivation = false;
        PostMessageW(hwnd_, kFirstActivation, 0, 0);
      }
      break;
    case kFirstActivation:
      FormActivate();
      return 0;
    case WM_CLOSE:
      // Every close request runs the exit script and is then granted.
      RunScriptGuarded(hwnd_, cat_.settings.ExitScript, cat_, selection_);
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

bool MainWindow::Create(HWND owner, const std::vector<std::string>& args) {
  owner_ = owner;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowObject<MainWindow>::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  wc.lpszClassName = kMainWindowClass;
  RegisterClassExW(&wc);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT rc{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  AdjustWindowRectEx(&rc, style, FALSE, 0);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  CreateWindowExW(0, kMainWindowClass, L"", style, x, y, w, h, owner, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd_) return false;
  CreateControls();
  return FormCreate(args);
}

void MainWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(Ctl(IDC_TREE));
}

bool MainWindow::UnpackFromResToTemp(const std::string& name) {
  const catalogue::CatalogueSettings& s = cat_.settings;
  return engines::zip::UnpackFromResToTemp(ZipMaster1, s.ResourceFile, s.ResourcePassword,
                                           s.TempDir, TempFileList, name);
}

int MainWindow::GetIndex() const {
  HWND tree = Ctl(IDC_TREE);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return -1;
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return -1;
  return static_cast<int>(tv.lParam);
}

void MainWindow::SelectNode(int treeIndex) {
  if (treeIndex < 0 || static_cast<size_t>(treeIndex) >= items_.size()) return;
  HWND tree = Ctl(IDC_TREE);
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto handle = reinterpret_cast<LPARAM>(items_[i]);
    const UINT before = static_cast<UINT>(
        SendMessageW(tree, TVM_GETITEMSTATE, static_cast<WPARAM>(handle), TVIS_EXPANDED));
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, handle);
    const UINT after = static_cast<UINT>(
        SendMessageW(tree, TVM_GETITEMSTATE, static_cast<WPARAM>(handle), TVIS_EXPANDED));
    // The tree view reports only a node's first expansion made this way; the icon must follow
    // every one.
    if (!(before & TVIS_EXPANDED) && (after & TVIS_EXPANDED)) {
      NMTREEVIEWW info{};
      info.action = TVE_EXPAND;
      info.itemNew.hItem = items_[i];
      info.itemNew.lParam = static_cast<LPARAM>(i);
      TreeView1Expanded(info);
    }
  }
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(items_[static_cast<size_t>(treeIndex)]));
}

void MainWindow::sbSearchClick() {
  // Made on first use and kept, so the dialog's text and results stay between openings.
  if (!frmSearch_)
    frmSearch_ = std::make_unique<SearchWindow>(cat_, [this](int n) { SelectNode(n); });
  frmSearch_->ShowModal(hwnd_);
}

namespace {

std::string LocaleText(LCTYPE what, const char* fallback) {
  wchar_t buf[16];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buf, 16);
  return n > 1 ? Utf8(std::wstring_view(buf, static_cast<size_t>(n - 1))) : fallback;
}

}  // namespace

void MainWindow::SetToolTip(HWND control, const std::string& text) {
  std::wstring w = Wide(text);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = w.data();
  SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void MainWindow::TreeView1Change() {
  HWND qi = Ctl(IDC_PANEL_QUICKINFO);
  int index = GetIndex();
  if (index < 0 || !cat_.Entry(index)) {
    ShowWindow(qi, SW_HIDE);
    return;
  }
  catalogue::NumberFormat format{LocaleText(LOCALE_STHOUSAND, ","),
                                 LocaleText(LOCALE_SDECIMAL, ".")};
  catalogue::EntryDetails d = catalogue::DescribeEntry(cat_, index, format);
  ShowWindow(qi, d.quickInfoVisible ? SW_SHOW : SW_HIDE);

  HWND more = Ctl(IDC_MORE);
  ShowWindow(more, d.moreVisible ? SW_SHOW : SW_HIDE);
  EnableWindow(more, d.moreVisible);
  SetToolTip(more, d.moreHint);

  HWND shot = Ctl(IDC_PANEL_NOSCREENSHOT);
  if (cat_.settings.ShowScreenshots) {
    ShowPic(0);
    int show = d.screenshotButtonsVisible ? SW_SHOW : SW_HIDE;
    ShowWindow(Ctl(IDC_PREV_SS), show);
    ShowWindow(Ctl(IDC_NEXT_SS), show);
    ShowWindow(Ctl(IDC_SCREENSHOT_COUNTER), show);
    if (d.hasScreenshotList) SetText(Ctl(IDC_SCREENSHOT_COUNTER), d.screenshotCounter);
  }
  if (!shots_.CurrentScreenshotName.empty()) {
    SetText(shot, "");
  } else {
    ShowWindow(GetDlgItem(shot, IDC_IMAGE_PICTURE), SW_HIDE);
    SetText(shot, cat_.LanguageTexts.NOSCREENSHOT);
  }

  HWND action = Ctl(IDC_INSTALL);
  if (d.actionCaption) SetText(action, *d.actionCaption);
  EnableWindow(action, d.actionEnabled);
  SetToolTip(action, d.actionHint.value_or(std::string()));

  SetText(GetDlgItem(qi, IDC_QUICKINFO), d.quickInfoValues);
  SetText(Ctl(IDC_MEMO_DESCR), d.description);
  SetText(Ctl(IDC_MEMO_NOTE), d.note);
}

void MainWindow::TreeView1Expanded(const NMTREEVIEWW& info) {
  if (ImageList_GetImageCount(icons_) == 0) return;
  const catalogue::MenuDataRec* e = cat_.Entry(static_cast<int>(info.itemNew.lParam));
  if (!e) return;
  TVITEMW item{};
  item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  item.hItem = info.itemNew.hItem;
  item.iImage = item.iSelectedImage =
      (info.action & TVE_EXPAND) ? e->ExpandedIconIndex : e->IconIndex;
  SendMessageW(Ctl(IDC_TREE), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  InvalidateRect(Ctl(IDC_TREE), nullptr, TRUE);
}

void MainWindow::ShowPic(int n) {
  catalogue::ShowPic(cat_, GetIndex(), n, shots_, pictureHost_);
}

bool MainWindow::PictureHost::ArchiveIdle() {
  return !w_.ZipMaster1.Busy();
}

std::optional<std::string> MainWindow::PictureHost::ReadArchiveMember(const std::string& member) {
  const catalogue::CatalogueSettings& s = w_.cat_.settings;
  engines::zip::ZipEngine& zip = w_.ZipMaster1;
  zip.ZipFileName = s.ResourceFile;
  zip.Password = s.ResourcePassword;
  // A picture that cannot be read simply is not shown.
  const bool unattended = zip.Unattended;
  zip.Unattended = true;
  std::optional<std::string> data = zip.ExtractToMemory(member);
  zip.Unattended = unattended;
  return data;
}

bool MainWindow::PictureHost::FileExists(const std::string& path) {
  DWORD attr = GetFileAttributesW(Wide(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

void MainWindow::PictureHost::SetCounter(const std::string& text) {
  SetText(w_.Ctl(IDC_SCREENSHOT_COUNTER), text);
}

void MainWindow::PictureHost::RevealPicture() {
  ShowWindow(GetDlgItem(w_.Ctl(IDC_PANEL_NOSCREENSHOT), IDC_IMAGE_PICTURE), SW_SHOW);
}

bool MainWindow::PictureHost::Show(const std::string& data, bool transparent) {
  HBITMAP bmp = DecodePicture(data, transparent ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
  if (!bmp) return false;
  SetImageBitmap(GetDlgItem(w_.Ctl(IDC_PANEL_NOSCREENSHOT), IDC_IMAGE_PICTURE), bmp);
  return true;
}

bool MainWindow::PictureHost::ShowPictureData(const std::string& data, catalogue::PictureKind) {
  // Pictures from the archive keep their own transparency.
  return Show(data, true);
}

bool MainWindow::PictureHost::ShowPictureFile(const std::string& path, catalogue::PictureKind,
                                              bool transparent) {
  std::string data;
  if (!ReadWholeFile(path, data)) return false;
  return Show(data, transparent);
}

void MainWindow::PictureHost::FocusTree() {
  HWND tree = w_.Ctl(IDC_TREE);
  if (IsWindowVisible(tree) && IsWindowEnabled(tree)) SetFocus(tree);
}

std::string MainWindow::ExtractResourceMember(const std::string& member) {
  const catalogue::CatalogueSettings& s = cat_.settings;
  engines::zip::ZipEngine& zip = ZipMaster1;
  zip.ZipFileName = s.ResourceFile;
  zip.Password = s.ResourcePassword;
  zip.FSpecArgs = {member};
  zip.ExtrBaseDir = s.TempDir;
  zip.ExtrOptions = {};
  zip.ExtrOptions.dirNames = true;
  zip.ExtrOptions.overWrite = true;
  const bool unattended = zip.Unattended;
  zip.Unattended = true;  // extraction errors are not reported here
  zip.Extract();
  zip.Unattended = unattended;
  PumpPendingMessages();
  for (int i = 0; i < 10000 && zip.Busy(); ++i) PumpPendingMessages();
  PumpPendingMessages();
  std::string path = s.TempDir + member;
  TempFileList.push_back(path);
  return path;
}

void MainWindow::ImagePictureClick() {
  if (GetIndex() < 0 || shots_.CurrentScreenshotName.empty()) return;
  const catalogue::CatalogueSettings& s = cat_.settings;
  std::string directory = CurrentDirectory() + "\\" + s.MoreDir;
  if (shots_.source == catalogue::PictureSource::Archive) {
    // The viewer needs a file: the picture is put into the temporary folder first.
    ExtractResourceMember(s.MorePrefix + shots_.CurrentScreenshotName);
    directory = s.TempDir + s.MoreDir;
  }
  Win32Services().shell->ExecuteFile("Open", shots_.CurrentScreenshotName, "", directory,
                                     platform::ShowMode::Normal, false);
  pictureHost_.FocusTree();
}

void MainWindow::SBMoreClick() {
  const catalogue::MenuDataRec* e = cat_.Entry(GetIndex());
  if (!e) return;
  const catalogue::CatalogueSettings& s = cat_.settings;
  std::string base = s.StartDir;
  if (!s.ResourceFile.empty() && s.ZipAvailable) {
    ExtractResourceMember(s.MorePrefix + e->MoreFile);
    base = s.TempDir;
  }
  catalogue::MoreLaunch m = catalogue::PlanMoreLaunch(base, s.MorePrefix, e->MoreFile);
  platform::Shell& shell = *Win32Services().shell;
  if (m.notepad) {
    shell.ExecuteFile("Open", "notepad", m.fileName, m.directory, platform::ShowMode::Normal,
                      false);
  } else {
    shell.ExecuteFile("Open", m.fileName, "", m.directory, platform::ShowMode::Normal, false);
  }
  pictureHost_.FocusTree();
}

void MainWindow::SBInstallClick() {
  if (installCommand) installCommand();
}

void MainWindow::InstallFromTree() {
  const catalogue::MenuDataRec* e = cat_.Entry(GetIndex());
  if (e && !e->IsCategory) SBInstallClick();
}

LRESULT CALLBACK MainWindow::TreeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                      DWORD_PTR self) {
  if (msg == WM_CHAR && wp == VK_RETURN) {
    reinterpret_cast<MainWindow*>(self)->InstallFromTree();
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

void MainWindow::FormActivate() {
  HWND tree = Ctl(IDC_TREE);
  if (ImageList_GetImageCount(icons_) > 0 && !items_.empty() && cat_.Entry(0)) {
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.hItem = items_[0];
    item.iImage = item.iSelectedImage = cat_.Entry(0)->ExpandedIconIndex;
    SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  InvalidateRect(tree, nullptr, TRUE);
  if (!items_.empty()) {
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items_[0]));
    // Collapse node 0 with all its descendants.
    std::vector<HTREEITEM> pending{items_[0]};
    while (!pending.empty()) {
      HTREEITEM item = pending.back();
      pending.pop_back();
      SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
      for (auto child = reinterpret_cast<HTREEITEM>(
               SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
           child; child = reinterpret_cast<HTREEITEM>(SendMessageW(
                      tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
        pending.push_back(child);
    }
  }
  if (!cat_.settings.StartupScript.empty()) {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    RunScriptGuarded(hwnd_, cat_.settings.StartupScript, cat_, selection_);
  }
}

void MainWindow::CreateControls() {
  font_ = MakeFont(L"MS Sans Serif", 11);
  bold_ = MakeFont(L"MS Sans Serif", 11, true);
  italic_ = MakeFont(L"MS Sans Serif", 11, false, true);
  memoFont_ = MakeFont(L"MS Sans Serif", 9);
  shotFont_ = MakeFont(L"MS Sans Serif", 19);
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  const DWORD vis = WS_VISIBLE;
  const DWORD flat = WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT;

  CreateChild(kImageClass, "", vis, 0, 0, 577, 55, hwnd_, IDC_IMG_TOP, nullptr);
  HWND small =
      CreateChild(kImageClass, "", vis, 569, -4, 61, 61, hwnd_, IDC_IMG_INSTWIZ_SMALL, nullptr);
  SetImageBitmap(small, MakeWizardPicture());
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 0, 47, 633, 2, hwnd_, IDC_BEVEL2, nullptr);
  HWND h1 = CreateChild(L"STATIC", "Installation wizard", vis | SS_LEFT, 24, 10, 400, 16, hwnd_,
                        IDC_HEADLINE1, bold_);
  HWND h2 = CreateChild(L"STATIC", "Select program to install", vis | SS_LEFT, 40, 26, 400, 16,
                        hwnd_, IDC_HEADLINE2, font_);
  AutoSizeLabel(h1);
  AutoSizeLabel(h2);
  // The headlines lie on the banner.
  SetWindowPos(h1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(h2, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  HWND tree = CreateChild(WC_TREEVIEWW, "",
                          vis | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                              TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                          8, 64, 233, 193, hwnd_, IDC_TREE, font_, WS_EX_CLIENTEDGE);
  SendMessageW(tree, TVM_SETINDENT, static_cast<WPARAM>(Scale(19)), 0);
  SetWindowSubclass(tree, TreeProc, 1, reinterpret_cast<DWORD_PTR>(this));

  HWND shotPanel = CreateChild(kPanelClass, "", vis | kPanelGrayCaption, 341, 80, 283, 177, hwnd_,
                               IDC_PANEL_NOSCREENSHOT, shotFont_);
  // A click on the picture opens it in the system's viewer.
  CreateChild(kImageClass, "", SS_NOTIFY, 1, 1, 281, 175, shotPanel, IDC_IMAGE_PICTURE, nullptr);
  CreateChild(L"BUTTON", "<<", flat, 341, 58, 25, 21, hwnd_, IDC_PREV_SS, font_);
  CreateChild(L"BUTTON", ">>", flat, 368, 58, 25, 21, hwnd_, IDC_NEXT_SS, font_);
  CreateChild(L"STATIC", "", SS_RIGHT, 471, 64, 150, 16, hwnd_, IDC_SCREENSHOT_COUNTER, font_);
  CreateChild(L"BUTTON", "&More...", flat, 256, 224, 75, 25, hwnd_, IDC_MORE, font_);

  HWND msgPanel =
      CreateChild(kPanelClass, "", vis, 8, 264, 233, 193, hwnd_, IDC_PANEL_MESSAGE, font_);
  CreateChild(L"STATIC", "", vis | SS_CENTER, 0, 0, 10, 10, msgPanel, IDC_MESSAGE, font_);
  HWND qiPanel =
      CreateChild(kPanelClass, "", 0, 8, 264, 233, 193, hwnd_, IDC_PANEL_QUICKINFO, font_);
  CreateChild(L"STATIC", "Size", vis | SS_LEFT, kQuickInfoLeft, 8, 10, 10, qiPanel, IDC_QI_TEXT,
              font_);
  CreateChild(L"STATIC", "", vis | SS_LEFT, 100, 8, 120, 10, qiPanel, IDC_QUICKINFO, font_);
  SetWindowPos(qiPanel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  const DWORD memo = vis | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP;
  CreateChild(L"EDIT", "", memo, 248, 264, 377, 105, hwnd_, IDC_MEMO_DESCR, memoFont_,
              WS_EX_CLIENTEDGE);
  CreateChild(L"EDIT", "", memo, 248, 376, 377, 81, hwnd_, IDC_MEMO_NOTE, memoFont_,
              WS_EX_CLIENTEDGE);

  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 0, 465, 270, 2, hwnd_, IDC_BEVEL_HANDLE1,
              nullptr);
  CreateChild(L"STATIC", "", vis | SS_LEFT, 272, 458, 10, 14, hwnd_, IDC_HANDLE, italic_);
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 360, 465, 270, 2, hwnd_, IDC_BEVEL_HANDLE2,
              nullptr);
  CreateChild(L"BUTTON", "&Search", flat, 48, 481, 75, 25, hwnd_, IDC_SEARCH, font_);
  CreateChild(L"BUTTON", "E&xit", vis | flat, 400, 482, 75, 25, hwnd_, IDC_EXIT, font_);
  CreateChild(L"BUTTON", "&Install", vis | flat, 496, 482, 75, 25, hwnd_, IDC_INSTALL, font_);

  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                          0, 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  for (int id : {IDC_MORE, IDC_INSTALL}) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(Ctl(id));
    ti.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

bool MainWindow::FormCreate(const std::vector<std::string>& args) {
  catalogue::CatalogueSettings& s = cat_.settings;
  s.FirstActivation = true;
  {
    RECT rc = ChildRect(Ctl(IDC_IMG_TOP));
    SetImageBitmap(Ctl(IDC_IMG_TOP),
                   MakeWhiteBitmap(Scale(rc.right - rc.left), Scale(rc.bottom - rc.top)));
  }
  // Settings, texts and the catalogue array start at their defaults in a fresh Catalogue.
  SetText(Ctl(IDC_HANDLE), "");
  SetWindowTextW(hwnd_, L"");
  if (IsXPOrLater()) {
    icons_ = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 4, 4);
  } else {
    icons_ = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 4);
  }

  // Relative paths of the catalogue resolve against the program's folder.
  wchar_t exe[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
  std::wstring folder(exe, n);
  folder.resize(folder.find_last_of(L'\\') == std::wstring::npos ? 0 : folder.find_last_of(L'\\'));
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());

  Win32Folder discovery;
  const std::string name = catalogue::FindCatalogueName(args, discovery);

  std::optional<DecryptWindow> decrypt;
  catalogue::LoadHooks hooks;
  hooks.askPassword = [&]() -> std::string {
    decrypt.emplace();
    return InputBox(nullptr, catalogue::kPasswordCaption, catalogue::kPasswordPrompt, "", true)
        .value_or(std::string());
  };
  hooks.decryptStarted = [&](const std::string& fileName) { decrypt->Started(fileName, hwnd_); };
  hooks.decryptProgress = [&](int percent) { decrypt->Progress(percent); };

  SendMessageW(Ctl(IDC_TREE), WM_SETREDRAW, FALSE, 0);
  catalogue::LoadOutcome outcome = catalogue::LoadCatalogueFile(name, name, cat_, hooks);
  decrypt.reset();
  if (outcome == catalogue::LoadOutcome::Loaded) FillTree();
  SendMessageW(Ctl(IDC_TREE), WM_SETREDRAW, TRUE, 0);

  if (outcome != catalogue::LoadOutcome::Loaded) {
    std::string message = catalogue::OutcomeMessage(outcome, name);
    if (!message.empty()) ShowMessage(nullptr, message, MB_ICONERROR);
    return false;
  }
  FinishWindow();
  return true;
}

void MainWindow::FillTree() {
  HWND tree = Ctl(IDC_TREE);
  items_.clear();
  items_.reserve(cat_.tree.nodes.size());
  for (size_t i = 0; i < cat_.tree.nodes.size(); ++i) {
    const catalogue::TreeNode& node = cat_.tree.nodes[i];
    std::wstring text = Wide(node.text);
    TVINSERTSTRUCTW ins{};
    ins.hParent = node.parent < 0 ? TVI_ROOT : items_[static_cast<size_t>(node.parent)];
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = text.data();
    ins.item.lParam = static_cast<LPARAM>(i);
    ins.item.iImage = TreeImage(node.imageIndex);
    ins.item.iSelectedImage = TreeImage(node.selectedIndex);
    items_.push_back(reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins))));
  }
}

void MainWindow::LoadIcons(const std::vector<std::string>& names) {
  const catalogue::CatalogueSettings& s = cat_.settings;
  for (const std::string& name : names) {
    std::optional<std::string> data;
    if (!s.ResourceFile.empty()) {
      data = ZipMaster1.ExtractToMemory(name);
    } else {
      std::string bytes;
      if (ReadWholeFile(name, bytes)) data = std::move(bytes);
    }
    if (!data) continue;
    auto image = catalogue::PickIconImage(*data, 16);
    if (!image) continue;
    auto* bits = reinterpret_cast<BYTE*>(data->data() + image->offset);
    HICON icon = CreateIconFromResourceEx(bits, static_cast<DWORD>(image->size), TRUE, 0x00030000,
                                          16, 16, LR_DEFAULTCOLOR);
    if (!icon) continue;
    ImageList_AddIcon(icons_, icon);
    DestroyIcon(icon);
  }
}

void MainWindow::FinishWindow() {
  catalogue::CatalogueSettings& s = cat_.settings;
  const catalogue::WindowTexts& w = cat_.window;
  // What the catalogue set on the controls while it was read.
  SetText(Ctl(IDC_HANDLE), ReplaceAll(w.handle, "&", "&&"));
  if (w.exitCaption) SetText(Ctl(IDC_EXIT), *w.exitCaption);
  if (w.searchCaption) SetText(Ctl(IDC_SEARCH), *w.searchCaption);
  if (w.headline1) {
    SetText(Ctl(IDC_HEADLINE1), *w.headline1);
    AutoSizeLabel(Ctl(IDC_HEADLINE1));
  }
  if (w.headline2) {
    SetText(Ctl(IDC_HEADLINE2), *w.headline2);
    AutoSizeLabel(Ctl(IDC_HEADLINE2));
  }
  if (w.iconSection) ImageList_SetIconSize(icons_, 16, 16);

  ShowWindow(Ctl(IDC_SEARCH), catalogue::SearchButtonVisible(cat_) ? SW_SHOW : SW_HIDE);
  SetText(hwnd_, catalogue::FinishedCaption(cat_));
  LayoutHandle();

  wchar_t temp[255];
  DWORD n = GetTempPathW(255, temp);
  s.TempDir = catalogue::CompleteTempDir(n > 0 && n < 255 ? Utf8(std::wstring_view(temp, n))
                                                          : std::string());
  // The ZIP engine's probe runs unattended: a failure shows nothing and only marks ZIP support
  // unavailable.
  ZipMaster1.PumpMessages = PumpPendingMessages;
  ZipMaster1.ShowError = [this](const std::string& text) {
    ShowMessage(hwnd_, text, MB_ICONERROR);
  };
  ZipMaster1.Unattended = true;
  s.ZipAvailable = ZipMaster1.Load();
  ZipMaster1.Unattended = false;
  s.StartDir = CurrentDirectory();

  if (!s.ResourceFile.empty()) {
    s.ResourceFile = catalogue::ResourcePath(s.ResourceFile, s.StartDir);
    DWORD attr = GetFileAttributesW(Wide(s.ResourceFile).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) {
      s.ResourceFile.clear();
    } else if (s.StartDir.size() >= 2 &&
               GetDriveTypeW(Wide(s.StartDir.substr(0, 2) + "\\").c_str()) == DRIVE_CDROM) {
      // Reading from a CD is slow: work on a copy with a fixed name in the temporary folder.
      wchar_t copy[MAX_PATH];
      if (GetTempFileNameW(Wide(s.TempDir).c_str(), L"tmp", 1, copy) &&
          CopyFileW(Wide(s.ResourceFile).c_str(), copy, FALSE) &&
          GetFileAttributesW(copy) != INVALID_FILE_ATTRIBUTES) {
        s.ResourceFile = Utf8(copy);
        TempFileList.push_back(s.ResourceFile);
      }
    }
  }
  ZipMaster1.ZipFileName = s.ResourceFile;
  ZipMaster1.Password = s.ResourcePassword;

  if (!w.iconFiles.empty()) {
    LoadIcons(w.iconFiles);
    if (ImageList_GetImageCount(icons_) > 0)
      SendMessageW(Ctl(IDC_TREE), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(icons_));
  }
  cat_.window.iconFiles.clear();

  HWND message = Ctl(IDC_PANEL_MESSAGE);
  SetText(GetDlgItem(message, IDC_MESSAGE), catalogue::MessagePanelText(cat_));
  SetText(Ctl(IDC_MORE), cat_.LanguageTexts.MORE);
  HWND qi = Ctl(IDC_PANEL_QUICKINFO);
  SetText(GetDlgItem(qi, IDC_QI_TEXT), catalogue::QuickInfoCaptions(cat_));
  LayoutQuickInfo();
}

void MainWindow::LayoutHandle() {
  HWND label = Ctl(IDC_HANDLE);
  AutoSizeLabel(label);
  RECT b1 = ChildRect(Ctl(IDC_BEVEL_HANDLE1));
  RECT b2 = ChildRect(Ctl(IDC_BEVEL_HANDLE2));
  RECT lb = ChildRect(label);
  catalogue::HandleLayout designed{b1.left, b1.right - b1.left, lb.left, b2.left,
                                   b2.right - b2.left};
  bool hasCaption = GetWindowTextLengthW(label) > 0;
  catalogue::HandleLayout l =
      catalogue::LayoutHandleLine(kClientWidth, b1.left, lb.right - lb.left, hasCaption, designed);
  MoveChild(Ctl(IDC_BEVEL_HANDLE1), l.bevel1Left, b1.top, l.bevel1Width, 2);
  if (!hasCaption) return;
  MoveChild(label, l.labelLeft, lb.top, lb.right - lb.left, lb.bottom - lb.top);
  MoveChild(Ctl(IDC_BEVEL_HANDLE2), l.bevel2Left, b2.top, l.bevel2Width, 2);
}

void MainWindow::LayoutQuickInfo() {
  HWND panel = Ctl(IDC_PANEL_QUICKINFO);
  HWND left = GetDlgItem(panel, IDC_QI_TEXT);
  HWND right = GetDlgItem(panel, IDC_QUICKINFO);
  RECT pr;
  GetClientRect(panel, &pr);
  // Shrink the captions' font by up to two points when they do not fit the panel.
  HFONT current = font_;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (pr.bottom >= MeasureLabel(left).cy) break;
    HFONT smaller = FontWithPointSize(current, FontPointSize(current) - 1);
    SendMessageW(left, WM_SETFONT, reinterpret_cast<WPARAM>(smaller), FALSE);
    if (quickInfoFont_) DeleteObject(quickInfoFont_);
    quickInfoFont_ = smaller;
    current = smaller;
  }
  SendMessageW(right, WM_SETFONT, reinterpret_cast<WPARAM>(current), FALSE);
  SIZE ls = MeasureLabel(left);
  int top = (pr.bottom - ls.cy) / 2;
  int leftX = Scale(kQuickInfoLeft);
  SetWindowPos(left, nullptr, leftX, top, ls.cx, ls.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(right, nullptr, leftX + ls.cx + Scale(4), top, pr.right - (leftX + ls.cx + Scale(4)),
               ls.cy, SWP_NOZORDER | SWP_NOACTIVATE);

  HWND mpanel = Ctl(IDC_PANEL_MESSAGE);
  HWND msg = GetDlgItem(mpanel, IDC_MESSAGE);
  RECT mr;
  GetClientRect(mpanel, &mr);
  SIZE ms = MeasureLabel(msg);
  SetWindowPos(msg, nullptr, (mr.right - ms.cx) / 2, (mr.bottom - ms.cy) / 2, ms.cx, ms.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qm::win32
