#include "win32/main_window.h"

#include <algorithm>

#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/details.h"
#include "catalogue/icon_file.h"
#include "catalogue/startup.h"
#include "win32/control_ids.h"
#include "win32/decrypt_window.h"
#include "win32/input_box.h"
#include "win32/kit/keyboard.h"
#include "win32/program_folder.h"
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
}

HWND MainWindow::Ctl(int id) const {
  return GetDlgItem(hwnd_, id);
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  // Tab from the memos and Enter on the focused button.
  if (LRESULT result = 0; HandleKeyboardMessage(hwnd_, msg, wp, lp, result)) return result;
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
    case WM_NOTIFY:
      tree_.HandleNotify(reinterpret_cast<const NMHDR*>(lp));
      break;
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        if (shots_.HandleClick(LOWORD(wp), GetIndex())) return 0;
        switch (LOWORD(wp)) {
          case IDC_EXIT:
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return 0;
          case IDC_MORE:
            OpenMoreFile();
            return 0;
          case IDC_INSTALL:
            RunInstallCommand();
            return 0;
          case IDC_SEARCH:
            OpenSearch();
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
      if (LOWORD(wp) == WA_INACTIVE) {
        // Remembered so that coming back (from another program, a dialog or the search)
        // puts the keyboard focus where it was instead of on the window itself.
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return 0;
      }
      if (session_.FirstActivation) {
        session_.FirstActivation = false;
        PostMessageW(hwnd_, kFirstActivation, 0, 0);
      }
      if (!HIWORD(wp)) RestoreFocus();  // not while minimised
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case kFirstActivation:
      FormActivate();
      return 0;
    case WM_CLOSE:
      // Every close request runs the exit script and is then granted.
      RunScriptGuarded(hwnd_, cat_.settings.ExitScript, cat_, session_, selection_);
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
  RegisterWindowClass(kMainWindowClass, WindowObject<MainWindow>::Proc, IDC_ARROW,
                      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const POINT centre{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
  // The whole window stays on the screen: where the DPI would make it larger than the work
  // area, everything is drawn at the largest scale that fits.
  FitScaling(kClientWidth, kClientHeight, style, 0, centre);
  RECT rc{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  AdjustWindowRectEx(&rc, style, FALSE, 0);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // Centred on the screen, and moved into the work area where a task bar would cover it.
  RECT placed{centre.x - w / 2, centre.y - h / 2, 0, 0};
  placed.right = placed.left + w;
  placed.bottom = placed.top + h;
  placed = KeepInside(placed, WorkAreaAt(centre));
  CreateWindowExW(0, kMainWindowClass, L"", style, placed.left, placed.top, w, h, owner, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd_) return false;
  CreateControls();
  return FormCreate(args);
}

void MainWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(tree_.hwnd());
}

int MainWindow::GetIndex() const {
  return tree_.Selected();
}

void MainWindow::SelectNode(int treeIndex) {
  tree_.Reveal(treeIndex);
}

void MainWindow::FocusTree() {
  HWND tree = tree_.hwnd();
  if (IsWindowVisible(tree) && IsWindowEnabled(tree)) SetFocus(tree);
}

void MainWindow::RestoreFocus() {
  HWND target = lastFocus_;
  if (!target || !IsWindow(target) || !IsChild(hwnd_, target) || !IsWindowVisible(target) ||
      !IsWindowEnabled(target))
    target = tree_.hwnd();
  if (target && IsWindowVisible(target) && IsWindowEnabled(target)) SetFocus(target);
}

void MainWindow::OpenSearch() {
  // Made on first use and kept, so the dialog's text and results stay between openings.
  if (!frmSearch_)
    frmSearch_ = std::make_unique<SearchWindow>(cat_, [this](int n) { SelectNode(n); });
  frmSearch_->ShowModal(hwnd_);
  // Back to the tree, so the arrow keys move through it again without a click.
  lastFocus_ = tree_.hwnd();
  FocusTree();
}

void MainWindow::SetToolTip(HWND control, const std::string& text) {
  SetToolTipText(tips_, hwnd_, control, text);
}

void MainWindow::ShowSelectedEntry() {
  HWND qi = Ctl(IDC_PANEL_QUICKINFO);
  int index = GetIndex();
  if (index < 0 || !cat_.Entry(index)) {
    ShowWindow(qi, SW_HIDE);
    return;
  }
  const catalogue::NumberFormat format = UserNumberFormat();
  catalogue::EntryDetails d = catalogue::DescribeEntry(
      cat_, index, format, installedFolder ? installedFolder(index) : std::nullopt);
  ShowWindow(qi, d.quickInfoVisible ? SW_SHOW : SW_HIDE);

  HWND more = Ctl(IDC_MORE);
  ShowWindow(more, d.moreVisible ? SW_SHOW : SW_HIDE);
  EnableWindow(more, d.moreVisible);
  SetToolTip(more, d.moreHint);

  shots_.ShowEntry(index, d);

  HWND action = Ctl(IDC_INSTALL);
  if (d.actionCaption) SetText(action, *d.actionCaption);
  EnableWindow(action, d.actionEnabled);
  SetToolTip(action, d.actionHint.value_or(std::string()));

  quickInfo_.Show(d.quickInfoValues);
  SetText(Ctl(IDC_MEMO_DESCR), d.description);
  SetText(Ctl(IDC_MEMO_NOTE), d.note);
}

void MainWindow::SwitchNodeIcon(int index, bool expanded) {
  if (ImageList_GetImageCount(icons_) == 0) return;
  if (const catalogue::MenuDataRec* e = cat_.Entry(index))
    tree_.SetNodeImage(index, expanded ? e->ExpandedIconIndex : e->IconIndex);
}

void MainWindow::OpenMoreFile() {
  const catalogue::MenuDataRec* e = cat_.Entry(GetIndex());
  if (!e) return;
  const catalogue::CatalogueSettings& s = cat_.settings;
  std::string base = session_.StartDir;
  if (!s.ResourceFile.empty() && session_.ZipAvailable) {
    resources_.ExtractMember(s.MorePrefix + e->MoreFile);
    base = session_.TempDir;
  }
  catalogue::MoreLaunch m = catalogue::PlanMoreLaunch(base, s.MorePrefix, e->MoreFile);
  platform::Shell& shell = *Win32Services().shell;
  if (m.notepad) {
    shell.ExecuteFile("Open", "notepad", m.fileName, m.directory, platform::ShowMode::Normal,
                      false);
  } else {
    shell.ExecuteFile("Open", m.fileName, "", m.directory, platform::ShowMode::Normal, false);
  }
  FocusTree();
}

void MainWindow::RunInstallCommand() {
  if (installCommand) installCommand();
}

void MainWindow::InstallFromTree() {
  const catalogue::MenuDataRec* e = cat_.Entry(GetIndex());
  if (e && !e->IsCategory) RunInstallCommand();
}

void MainWindow::FormActivate() {
  if (ImageList_GetImageCount(icons_) > 0 && tree_.Count() > 0 && cat_.Entry(0))
    tree_.SetNodeImage(0, cat_.Entry(0)->ExpandedIconIndex);
  InvalidateRect(tree_.hwnd(), nullptr, TRUE);
  if (tree_.Count() > 0) {
    SelectNode(0);
    tree_.CollapseAll(0);
  }
  if (!cat_.settings.StartupScript.empty()) {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    RunScriptGuarded(hwnd_, cat_.settings.StartupScript, cat_, session_, selection_);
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
  // Labels show texts of the catalogue as they stand: an "&" in them is no shortcut.
  const DWORD label = SS_LEFT | SS_NOPREFIX;

  // The controls are made in the order Tab visits them: tree, More, "<<", ">>", the two memos,
  // Search, Exit and the action button.
  CreateChild(kImageClass, "", vis, 0, 0, 577, 55, hwnd_, IDC_IMG_TOP, nullptr);
  HWND small =
      CreateChild(kImageClass, "", vis, 569, -4, 61, 61, hwnd_, IDC_IMG_INSTWIZ_SMALL, nullptr);
  SetImageBitmap(small, MakeWizardPicture());
  PlaceSeparator(
      CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 0, 47, 633, 2, hwnd_, IDC_BEVEL2, nullptr), 0,
      47, 633);
  HWND h1 = CreateChild(L"STATIC", "Installation wizard", vis | label, 24, 10, 400, 16, hwnd_,
                        IDC_HEADLINE1, bold_);
  HWND h2 = CreateChild(L"STATIC", "Select program to install", vis | label, 40, 26, 400, 16, hwnd_,
                        IDC_HEADLINE2, font_);
  AutoSizeLabel(h1);
  AutoSizeLabel(h2);
  // The headlines lie on the banner.
  SetWindowPos(h1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(h2, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  tree_.Create(hwnd_, IDC_TREE, 8, 64, 233, 193, font_);
  tree_.onSelect = [this] { ShowSelectedEntry(); };
  tree_.onExpanded = [this](int index, bool expanded) { SwitchNodeIcon(index, expanded); };
  tree_.onActivate = [this] { InstallFromTree(); };

  CreateChild(L"BUTTON", "&More...", flat, 256, 224, 75, 25, hwnd_, IDC_MORE, font_);
  shots_.Create(hwnd_, font_, shotFont_);

  HWND msgPanel =
      CreateChild(kPanelClass, "", vis, 8, 264, 233, 193, hwnd_, IDC_PANEL_MESSAGE, font_);
  CreateChild(L"STATIC", "", vis | SS_CENTER | SS_NOPREFIX, 0, 0, 10, 10, msgPanel, IDC_MESSAGE,
              font_);
  HWND qiPanel =
      CreateChild(kPanelClass, "", 0, 8, 264, 233, 193, hwnd_, IDC_PANEL_QUICKINFO, font_);
  // Captions one to a line, never wrapped; the values are labels of their own (see
  // LayoutQuickInfo).
  CreateChild(L"STATIC", "Size", vis | SS_LEFTNOWORDWRAP | SS_NOPREFIX, kQuickInfoLeft, 8, 10, 10,
              qiPanel, IDC_QI_TEXT, font_);
  SetWindowPos(qiPanel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  const DWORD memo = vis | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP;
  CreateChild(L"EDIT", "", memo, 248, 264, 377, 105, hwnd_, IDC_MEMO_DESCR, memoFont_,
              WS_EX_CLIENTEDGE);
  CreateChild(L"EDIT", "", memo, 248, 376, 377, 81, hwnd_, IDC_MEMO_NOTE, memoFont_,
              WS_EX_CLIENTEDGE);

  PlaceSeparator(CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 0, 465, 270, 2, hwnd_,
                             IDC_BEVEL_HANDLE1, nullptr),
                 0, 465, 270);
  CreateChild(L"STATIC", "", vis | label, 272, 458, 10, 14, hwnd_, IDC_HANDLE, italic_);
  PlaceSeparator(CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 360, 465, 270, 2, hwnd_,
                             IDC_BEVEL_HANDLE2, nullptr),
                 360, 465, 270);
  CreateChild(L"BUTTON", "&Search", flat, 48, 481, 75, 25, hwnd_, IDC_SEARCH, font_);
  CreateChild(L"BUTTON", "E&xit", vis | flat, 400, 482, 75, 25, hwnd_, IDC_EXIT, font_);
  CreateChild(L"BUTTON", "&Install", vis | flat, 496, 482, 75, 25, hwnd_, IDC_INSTALL, font_);

  // Tool tips show file names and catalogue texts as they stand.
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, hwnd_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  // Long texts wrap in the tip instead of running off the screen.
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, Scale(400));
  for (int id : {IDC_MORE, IDC_INSTALL}) AddToolTip(tips_, hwnd_, Ctl(id));
  quickInfo_.Attach(tips_, hwnd_);

  // Tab, the shortcuts and Enter on buttons, from every message loop of the program.
  UseDialogKeys(hwnd_);
}

bool MainWindow::FormCreate(const std::vector<std::string>& args) {
  session_.FirstActivation = true;
  {
    RECT rc = ChildRect(Ctl(IDC_IMG_TOP));
    SetImageBitmap(Ctl(IDC_IMG_TOP),
                   MakeWhiteBitmap(Scale(rc.right - rc.left), Scale(rc.bottom - rc.top)));
  }
  // Settings, texts and the catalogue array start at their defaults in a fresh Catalogue.
  SetText(Ctl(IDC_HANDLE), "");
  SetWindowTextW(hwnd_, L"");
  // Icon sizes follow the scale, so the icons keep their size beside the text.
  if (IsXPOrLater()) {
    icons_ = ImageList_Create(Scale(32), Scale(32), ILC_COLOR32 | ILC_MASK, 4, 4);
  } else {
    icons_ = ImageList_Create(Scale(16), Scale(16), ILC_COLOR8 | ILC_MASK, 4, 4);
  }

  // Relative paths of the catalogue resolve against the program's folder.
  EnterProgramFolder();
  Win32CatalogueFolder discovery;
  const std::string name = catalogue::FindCatalogueName(args, discovery);
  session_.CatalogueFile = name;

  std::optional<DecryptWindow> decrypt;
  catalogue::LoadHooks hooks;
  hooks.askPassword = [&]() -> std::string {
    decrypt.emplace();
    if (cataloguePassword) return *cataloguePassword;
    return InputBox(nullptr, catalogue::kPasswordCaption, catalogue::kPasswordPrompt, "", true)
        .value_or(std::string());
  };
  hooks.decryptStarted = [&](const std::string& fileName) { decrypt->Started(fileName, hwnd_); };
  hooks.decryptProgress = [&](int percent) { decrypt->Progress(percent); };

  SendMessageW(tree_.hwnd(), WM_SETREDRAW, FALSE, 0);
  catalogue::LoadOutcome outcome = catalogue::LoadCatalogueFile(name, name, cat_, hooks);
  decrypt.reset();
  if (outcome == catalogue::LoadOutcome::Loaded) tree_.Fill(cat_.tree);
  SendMessageW(tree_.hwnd(), WM_SETREDRAW, TRUE, 0);

  if (outcome != catalogue::LoadOutcome::Loaded) {
    std::string message = catalogue::OutcomeMessage(outcome, name);
    if (!message.empty()) ShowMessage(nullptr, message, MB_ICONERROR);
    return false;
  }
  FinishWindow();
  return true;
}

void MainWindow::LoadIcons(const std::vector<std::string>& names) {
  const catalogue::CatalogueSettings& s = cat_.settings;
  for (const std::string& name : names) {
    std::optional<std::string> data;
    if (!s.ResourceFile.empty()) {
      data = resources_.Zip().ExtractToMemory(name);
    } else {
      std::string bytes;
      if (ReadWholeFile(name, bytes)) data = std::move(bytes);
    }
    if (!data) continue;
    // The image of the file that suits the list's size best, stretched to it when none has it.
    int size = 16, height = 16;
    ImageList_GetIconSize(icons_, &size, &height);
    auto image = catalogue::PickIconImage(*data, size);
    if (!image) continue;
    auto* bits = reinterpret_cast<BYTE*>(data->data() + image->offset);
    HICON icon = CreateIconFromResourceEx(bits, static_cast<DWORD>(image->size), TRUE, 0x00030000,
                                          size, height, LR_DEFAULTCOLOR);
    if (!icon) continue;
    ImageList_AddIcon(icons_, icon);
    DestroyIcon(icon);
  }
}

void MainWindow::FinishWindow() {
  const catalogue::WindowTexts& w = cat_.window;
  // What the catalogue set on the controls while it was read.
  SetText(Ctl(IDC_HANDLE), w.handle);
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
  if (w.iconSection) ImageList_SetIconSize(icons_, Scale(16), Scale(16));

  ShowWindow(Ctl(IDC_SEARCH), catalogue::SearchButtonVisible(cat_) ? SW_SHOW : SW_HIDE);
  SetText(hwnd_, catalogue::FinishedCaption(cat_));
  LayoutHandle();

  resources_.Start();

  if (!w.iconFiles.empty()) {
    LoadIcons(w.iconFiles);
    if (ImageList_GetImageCount(icons_) > 0) tree_.SetImageList(icons_);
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
  PlaceSeparator(Ctl(IDC_BEVEL_HANDLE1), l.bevel1Left, b1.top, l.bevel1Width);
  if (!hasCaption) return;
  MoveChild(label, l.labelLeft, lb.top, lb.right - lb.left, lb.bottom - lb.top);
  PlaceSeparator(Ctl(IDC_BEVEL_HANDLE2), l.bevel2Left, b2.top, l.bevel2Width);
}

void MainWindow::LayoutQuickInfo() {
  HWND panel = Ctl(IDC_PANEL_QUICKINFO);
  HWND left = GetDlgItem(panel, IDC_QI_TEXT);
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

  // Everything stays inside the panel's raised edge, so its border is drawn whole.
  const int margin = Scale(kQuickInfoLeft);
  const int inner = pr.right - 2 * margin;
  const int gap = std::max(TextWidth(left, " "), Scale(4));
  SIZE ls = MeasureLabel(left);
  // Captions take at most two thirds of the width; the values get the rest.
  const int captionWidth = std::min<int>(ls.cx, inner * 2 / 3);
  const int top = std::max<int>(1, (pr.bottom - ls.cy) / 2);
  SetWindowPos(left, nullptr, margin, top, captionWidth, ls.cy, SWP_NOZORDER | SWP_NOACTIVATE);

  // One value label for each caption line, level with it.
  quickInfo_.Layout(panel, left, current, margin + captionWidth + gap, top, margin);

  // The welcome lines wrap inside their panel, centred.
  HWND mpanel = Ctl(IDC_PANEL_MESSAGE);
  HWND msg = GetDlgItem(mpanel, IDC_MESSAGE);
  RECT mr;
  GetClientRect(mpanel, &mr);
  const int room = mr.right - 2 * Scale(4);
  SIZE ms = MeasureLabel(msg, room);
  const int mw = std::min<int>(ms.cx, room);
  const int mh = std::min<int>(ms.cy, mr.bottom - 2);
  SetWindowPos(msg, nullptr, (mr.right - mw) / 2, std::max<int>(1, (mr.bottom - mh) / 2), mw, mh,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qm::win32
