/*
 * Builds the destination page and turns its window messages into the on… callbacks, while the
 * DestinationView setters change what it shows. Create must succeed before any other method,
 * because they all work on hwnd_ and the child controls it makes. The showing_ flag is set around
 * every change the window makes itself (ShowFolder, BrowseTo, the refresh on activation).
 * Notifications that arrive while it is set, EN_CHANGE and folders_.onPathChanged, are therefore
 * not reported as the user's. Two timers run on the window: a one-second one for onTimer, and a
 * one-shot one restarted by each edit that signals a pause in typing.
 */
#include "win32/install_window.h"

#include <commctrl.h>

#include "base/file_io.h"
#include "win32/control_ids.h"
#include "win32/kit/keyboard.h"
#include "win32/picture.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

// Posted from WM_ACTIVATE rather than acted on there, so the tree refresh and onActivate run after
// activation has finished.
constexpr UINT kActivated = WM_APP + 1;
// The one-second timer driving onTimer, switched by SetTimer(bool).
constexpr UINT_PTR kTimerId = 1;
// The folder field has stopped changing when it has not changed for this long.
constexpr UINT_PTR kTypingTimerId = 2;
// Each user edit calls SetTimer again with the same id, which restarts it. onTypingPaused
// therefore fires once, 400 ms after the last keystroke.
constexpr UINT kTypingPauseMs = 400;

// The large picture at the left when the disc brings none: a night sky over a marsh with a
// disc rising, drawn at the picture's own size.
HBITMAP MakeSidePicture(int w, int h) {
  // The bitmap is made compatible with the screen, not with the memory DC, so it has the screen's
  // colour depth. The caller owns it.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bmp);
  // Sky from deep blue at the top to a lighter blue at the horizon.
  const int horizon = h * 2 / 3;
  for (int y = 0; y < horizon; ++y) {
    // t runs from 0 at the top to nearly 255 at the horizon. Example with h = 253: horizon = 168,
    // and at y = 84, t = 127, giving RGB(41, 71, 152). The guard only matters when h < 2, which
    // makes horizon 0.
    const int t = y * 255 / (horizon > 0 ? horizon : 1);
    // One brush per one-pixel row, deleted at once so the loop holds no GDI objects.
    HBRUSH b = CreateSolidBrush(RGB(20 + t / 6, 40 + t / 4, 110 + t / 3));
    RECT row{0, y, w, y + 1};
    FillRect(dc, &row, b);
    DeleteObject(b);
  }
  // The marsh: dark green water with reeds.
  HBRUSH marsh = CreateSolidBrush(RGB(30, 70, 60));
  RECT ground{0, horizon, w, h};
  FillRect(dc, &ground, marsh);
  DeleteObject(marsh);
  HPEN reed = CreatePen(PS_SOLID, 2, RGB(120, 150, 70));
  HGDIOBJ oldPen = SelectObject(dc, reed);
  for (int x = 6; x < w; x += 11) {
    // Varies reed heights between 12 and 34 pixels above the horizon. For example, x = 6 gives 42
    // % 23 = 19, so top = horizon − 31, and x = 17 gives top = horizon − 16. Each reed leans 3
    // pixels right from the bottom edge.
    const int top = horizon - 12 - (x * 7) % 23;
    MoveToEx(dc, x, h, nullptr);
    LineTo(dc, x + 3, top);
  }
  SelectObject(dc, oldPen);
  DeleteObject(reed);
  // The disc above the horizon.
  const int r = w / 3;
  HBRUSH disc = CreateSolidBrush(RGB(225, 230, 240));
  HPEN edge = CreatePen(PS_SOLID, 1, RGB(150, 160, 190));
  HGDIOBJ oldBrush = SelectObject(dc, disc);
  oldPen = SelectObject(dc, edge);
  Ellipse(dc, w / 2 - r, horizon / 2 - r, w / 2 + r, horizon / 2 + r);
  // Stock brushes are not deleted; the brush that was first selected is restored below.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Ellipse(dc, w / 2 - r / 5, horizon / 2 - r / 5, w / 2 + r / 5, horizon / 2 + r / 5);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(disc);
  DeleteObject(edge);
  // The bitmap is deselected before DeleteDC so that it outlives the memory DC.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bmp;
}

}  // namespace

// hwnd_ is cleared on WM_NCDESTROY, so timers are killed only while the window still exists.
// editFont_ belongs to this object; font_ is not deleted here.
InstallWindow::~InstallWindow() {
  if (hwnd_) {
    KillTimer(hwnd_, kTimerId);
    KillTimer(hwnd_, kTypingTimerId);
  }
  if (editFont_) DeleteObject(editFont_);
}

bool InstallWindow::Create(HWND owner, const catalogue::TLanguageQMBasic& texts,
                           const std::string& startDir) {
  // Nothing else is built when the page window cannot be created.
  if (!CreatePage(kInstallWindowClass, WindowObject<InstallWindow>::Proc, this, owner,
                  "Select destination directory", "Where should XXX be installed?", 0))
    return false;
  // The controls must exist before LoadLargePicture, which puts a picture from the disc into
  // IDC_INST_PICTURE in place of the drawn one.
  CreateControls(texts);
  LoadLargePicture(startDir);
  // Enter presses Finish unless the focus is on another button; Escape is Cancel.
  UseDialogKeys(hwnd_, IDC_INST_FINISH);
  return true;
}

void InstallWindow::CreateControls(const catalogue::TLanguageQMBasic& t) {
  const DWORD vis = WS_VISIBLE;
  // Positions are design pixels scaled by CreateChild. The drawn bitmap is sized with Scale
  // because bitmaps are in device pixels; the image control stretches it to its client area in any
  // case.
  HWND picture =
      CreateChild(kImageClass, "", vis, 0, 56, 146, 253, hwnd_, IDC_INST_PICTURE, nullptr);
  SetImageBitmap(picture, MakeSidePicture(Scale(146), Scale(253)));
  editFont_ = MakeFont(L"MS Sans Serif", 13);
  CreateChild(L"EDIT", "EInstallPath", vis | WS_TABSTOP | ES_AUTOHSCROLL, 168, 64, 297, 24, hwnd_,
              IDC_INST_PATH, editFont_, WS_EX_CLIENTEDGE);
  // The drop-down leaves room at its right for the button that makes a folder in the tree.
  folders_.Create(hwnd_, IDC_INST_TREE, IDC_INST_COMBO, RECT{168, 96, 168 + 297, 96 + 121},
                  RECT{168, 224, 168 + 205, 224 + 22}, font_);
  HWND newFolder = CreateChild(L"BUTTON", "&New folder", vis | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT,
                               381, 223, 84, 23, hwnd_, IDC_INST_NEW_FOLDER, font_);
  // Reports only user choices: changes made under showing_ still update the New folder button but
  // do not call onFolderPicked.
  folders_.onPathChanged = [this, newFolder](const std::string& path) {
    // A folder can be made only in a folder of the file system, not in My Computer.
    EnableWindow(newFolder, !path.empty());
    if (!showing_ && onFolderPicked) onFolderPicked(path);
  };
  // Sets the button's state for the tree's starting folder, before any path change has been
  // reported.
  EnableWindow(newFolder, folders_.CanMakeFolder());
  const DWORD label = vis | SS_LEFT | SS_NOPREFIX;
  CreateChild(L"STATIC", t.SPACEAVAIL, label, 168, 248, 70, 14, hwnd_, IDC_INST_AVAIL_LABEL, font_);
  CreateChild(L"STATIC", ":", label, 247, 248, 6, 14, hwnd_, IDC_INST_AVAIL_COLON, font_);
  CreateChild(L"STATIC", "", label, 264, 248, 200, 14, hwnd_, IDC_INST_AVAIL, font_);
  CreateChild(L"STATIC", t.SPACEREQ, label, 168, 264, 70, 14, hwnd_, IDC_INST_REQ_LABEL, font_);
  CreateChild(L"STATIC", ":", label, 247, 264, 6, 14, hwnd_, IDC_INST_REQ_COLON, font_);
  CreateChild(L"STATIC", "", label, 264, 264, 200, 14, hwnd_, IDC_INST_REQ, font_);
  HWND box = CreateChild(L"BUTTON", "Add icon to desktop", vis | WS_TABSTOP | BS_AUTOCHECKBOX, 168,
                         288, 313, 17, hwnd_, IDC_INST_DESKTOP, font_);
  // The box starts ticked; ShowDesktopBox can change this later.
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  const DWORD flat = vis | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT;
  CreateChild(L"BUTTON", t.CANCEL, flat, 256, 321, 75, 25, hwnd_, IDC_INST_CANCEL, font_);
  CreateChild(L"BUTTON", t.FINISH, flat, 352, 321, 75, 25, hwnd_, IDC_INST_FINISH, font_);
  // Runs last, because it resizes and moves labels that must already exist.
  AlignSpaceLabels();
}

// Works in design pixels: ChildRect unscales and MoveChild scales. Both labels shrink to their
// text, the colons go 5 past the wider one, and the values go 9 further and stretch to 465, the
// edit field's right edge. Example: label right edges 220 and 231 put the colons at x = 236 and
// the values at 245, 220 wide.
void InstallWindow::AlignSpaceLabels() {
  HWND avail = Ctl(IDC_INST_AVAIL_LABEL), req = Ctl(IDC_INST_REQ_LABEL);
  AutoSizeLabel(avail);
  AutoSizeLabel(req);
  RECT a = ChildRect(avail), r = ChildRect(req);
  const int x = std::max(a.right, r.right) + 5;
  for (int id : {IDC_INST_AVAIL_COLON, IDC_INST_REQ_COLON}) {
    RECT c = ChildRect(Ctl(id));
    MoveChild(Ctl(id), x, c.top, c.right - c.left, c.bottom - c.top);
  }
  for (int id : {IDC_INST_AVAIL, IDC_INST_REQ}) {
    RECT c = ChildRect(Ctl(id));
    MoveChild(Ctl(id), x + 9, c.top, 465 - (x + 9), c.bottom - c.top);
  }
}

void InstallWindow::LoadLargePicture(const std::string& startDir) {
  for (const char* name : {"SetupBig.jpg", "SetupBig.gif", "SetupBig.bmp"}) {
    std::string data;
    // Adds a backslash only when startDir is non-empty and lacks one. An empty startDir leaves the
    // bare file name, relative to the current directory.
    const std::string path =
        startDir + (startDir.empty() || startDir.back() == '\\' ? "" : "\\") + name;
    // The first file that can be read ends the search. If it does not decode, the drawn picture
    // stays and later formats are not tried.
    if (!ReadWholeFile(path, data)) continue;
    if (HBITMAP bmp = DecodePicture(data, GetSysColor(COLOR_BTNFACE)))
      SetImageBitmap(Ctl(IDC_INST_PICTURE), bmp);
    return;
  }
}

LRESULT InstallWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  // Examined before the shared handlers, since HandleFocusMessage consumes WM_ACTIVATE and
  // returns.
  if (msg == WM_ACTIVATE) {
    // Coming back from one of this program's own boxes is not a new activation.
    auto from = reinterpret_cast<HWND>(lp);
    // lp is the other window in the activation. A window owned by this one on the same thread,
    // such as a message box from Win32Prompts, counts as one of its own boxes.
    const bool fromOwnBox = from &&
                            GetWindowThreadProcessId(from, nullptr) == GetCurrentThreadId() &&
                            GetWindow(from, GW_OWNER) == hwnd_;
    if (LOWORD(wp) != WA_INACTIVE && !fromOwnBox) PostMessageW(hwnd_, kActivated, 0, 0);
  }
  // Page, dialog-key and focus handling get the message first; each that takes it supplies result.
  if (HandlePageMessage(msg, wp, lp, &result)) return result;
  if (HandleKeyboardMessage(hwnd_, msg, wp, lp, result)) return result;
  if (HandleFocusMessage(hwnd_, msg, wp, result)) return result;
  switch (msg) {
    case kActivated:
      // The posted message can arrive after Hide.
      if (!IsWindowVisible(hwnd_)) return 0;
      // Folders made elsewhere since the tree was last read appear.
      showing_ = true;
      folders_.Refresh();
      showing_ = false;
      if (onActivate) onActivate();
      return 0;
    case WM_NOTIFY:
      if (folders_.HandleNotify(reinterpret_cast<const NMHDR*>(lp), &result)) return result;
      break;
    case WM_COMMAND:
      // The folder tree and combo box get their own commands first.
      if (folders_.HandleCommand(wp, lp)) return 0;
      if (LOWORD(wp) == IDC_INST_PATH && HIWORD(wp) == EN_CHANGE) {
        // Text set by ShowFolder runs under showing_, so it neither calls onFolderTyped nor starts
        // the typing timer.
        if (!showing_) {
          if (onFolderTyped) onFolderTyped(WindowTextUtf8(Ctl(IDC_INST_PATH)));
          ::SetTimer(hwnd_, kTypingTimerId, kTypingPauseMs, nullptr);
        }
        return 0;
      }
      if (HIWORD(wp) == BN_CLICKED) {
        switch (LOWORD(wp)) {
          case IDC_INST_DESKTOP:
            if (onDesktopBox)
              onDesktopBox(SendMessageW(Ctl(IDC_INST_DESKTOP), BM_GETCHECK, 0, 0) == BST_CHECKED);
            return 0;
          case IDC_INST_NEW_FOLDER:
            folders_.NewFolder();
            return 0;
          case IDC_INST_FINISH:
            if (onFinish) onFinish();
            return 0;
          // Escape is ignored while Cancel is disabled, so EnableCancel(false) blocks it too.
          // WM_CLOSE below calls onCancel without that check.
          case IDCANCEL:  // Escape
            if (!IsWindowEnabled(Ctl(IDC_INST_CANCEL))) return 0;
            [[fallthrough]];
          case IDC_INST_CANCEL:
            if (onCancel) onCancel();
            return 0;
        }
      }
      break;
    case WM_TIMER:
      if (wp == kTimerId && onTimer) onTimer();
      if (wp == kTypingTimerId) {
        // Killed on its first tick, which makes the typing timer one-shot.
        KillTimer(hwnd_, kTypingTimerId);
        if (onTypingPaused) onTypingPaused();
      }
      return 0;
    case WM_CLOSE:
      if (onCancel) onCancel();
      return 0;
    case WM_NCDESTROY:
      // Cleared so the destructor does not kill timers on a destroyed window.
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void InstallWindow::ShowTexts(const std::string& caption, const std::string& headline,
                              const std::string& subheadline) {
  SetText(hwnd_, caption);
  SetHeadlines(headline, subheadline);
}

void InstallWindow::ShowDesktopBox(bool visible, const std::string& caption, bool ticked) {
  HWND box = Ctl(IDC_INST_DESKTOP);
  ::ShowWindow(box, visible ? SW_SHOW : SW_HIDE);
  if (visible) SetText(box, caption);
  // BM_SETCHECK sends no BN_CLICKED, so setting the tick here does not call onDesktopBox.
  SendMessageW(box, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void InstallWindow::Show() {
  ::ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  // The folder is what the window asks for: the field has the focus, its text selected.
  FocusControl(Ctl(IDC_INST_PATH));
}

void InstallWindow::Hide() {
  ::ShowWindow(hwnd_, SW_HIDE);
}

void InstallWindow::ShowFolder(const std::string& folder) {
  // Setting an edit field's text sends EN_CHANGE before SetText returns, so the flag must be set
  // around the call.
  showing_ = true;
  SetText(Ctl(IDC_INST_PATH), folder);
  showing_ = false;
}

void InstallWindow::SetFolderEditable(bool editable) {
  // A read-only field still takes the focus and lets its text be selected and copied.
  SendMessageW(Ctl(IDC_INST_PATH), EM_SETREADONLY, editable ? FALSE : TRUE, 0);
}

void InstallWindow::BrowseTo(const std::string& folder) {
  showing_ = true;
  folders_.BrowseTo(folder);
  showing_ = false;
}

void InstallWindow::ShowSpaceAvailable(const std::string& text) {
  SetText(Ctl(IDC_INST_AVAIL), text);
}

void InstallWindow::ShowSpaceRequired(const std::string& text) {
  SetText(Ctl(IDC_INST_REQ), text);
}

void InstallWindow::EnableFinish(bool enabled) {
  EnableWindow(Ctl(IDC_INST_FINISH), enabled);
}

void InstallWindow::EnableCancel(bool enabled) {
  EnableWindow(Ctl(IDC_INST_CANCEL), enabled);
}

void InstallWindow::SetTimer(bool running) {
  if (running) {
    ::SetTimer(hwnd_, kTimerId, 1000, nullptr);
  } else {
    KillTimer(hwnd_, kTimerId);
  }
}

void InstallWindow::Repaint() {
  // Paints any invalid parts at once, without waiting for the message loop.
  UpdateWindow(hwnd_);
}

}  // namespace qm::win32
