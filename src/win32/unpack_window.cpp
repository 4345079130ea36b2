/*
 * Builds the unpacking progress page and carries out the install::ProgressView calls on it. Most
 * Show* calls go through SetLabel or SetBar, which ignore a value equal to the last one asked for,
 * keep the new one as pending and call RefreshSoon. Refresh writes all pending values to their
 * controls, either at once or from a timer, so the controls change at most about every kRefreshMs.
 * Show, Hide and Repaint flush pending values first. Escape, Alt+F4 and WM_CLOSE all go through
 * PressCancel, which acts only while the window is visible and Cancel is enabled.
 */
#include "win32/unpack_window.h"

#include <commctrl.h>

#include "win32/control_ids.h"
#include "win32/kit/keyboard.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {
// Id of the deferred-refresh timer; Refresh kills it, so each scheduling makes it fire at most
// once.
constexpr UINT_PTR kRefreshTimerId = 0x5155;
}  // namespace

bool UnpackWindow::Create(HWND owner, catalogue::TLanguageQMBasic& texts) {
  // The headlines given here stay until ShowTexts replaces them; -5 is where the separator lines
  // start.
  if (!CreatePage(kUnpackWindowClass, WindowObject<UnpackWindow>::Proc, this, owner, "Installing",
                  "Please wait while setup installs XXX on your computer", -5))
    return false;
  // May change texts.CURRENTFILE, which the caller sees.
  CreateControls(texts);
  // The window is only ever closed by the installation: its close box is greyed, and Alt+F4
  // and Escape act as its Cancel button. Enter presses the focused button (there is no other).
  // The window class is this window's alone; without a close command its close box is greyed
  // and its system menu has no Close.
  SetClassLongPtrW(hwnd_, GCL_STYLE, GetClassLongPtrW(hwnd_, GCL_STYLE) | CS_NOCLOSE);
  // SWP_FRAMECHANGED makes the frame redraw with the class style just changed.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  UseDialogKeys(hwnd_);
  return true;
}

void UnpackWindow::CreateControls(catalogue::TLanguageQMBasic& t) {
  const DWORD vis = WS_VISIBLE;
  const DWORD label = vis | SS_LEFT | SS_NOPREFIX;
  // An empty text becomes ":"; a text already ending in a colon is left alone.
  if (t.CURRENTFILE.empty() || t.CURRENTFILE.back() != ':') t.CURRENTFILE += ":";
  HWND fileLabel = CreateChild(L"STATIC", t.CURRENTFILE, label, 64, 120, 60, 14, hwnd_,
                               IDC_UNP_FILE_LABEL, font_);
  // The label is sized to its text first, so the file name can start 5 pixels after its real right
  // edge.
  AutoSizeLabel(fileLabel);
  RECT fl = ChildRect(fileLabel);
  // The width makes the name end at 426, the bars' right edge (64 + 362): a label ending at 110
  // leaves 426 - 115 = 311 for the name, and SS_PATHELLIPSIS shortens a longer path.
  CreateChild(L"STATIC", "File name", label | SS_PATHELLIPSIS, fl.right + 5, 120,
              426 - (fl.right + 5), 14, hwnd_, IDC_UNP_FILE, font_);
  HWND bar = CreateChild(PROGRESS_CLASSW, "", vis | PBS_SMOOTH, 64, 136, 362, 17, hwnd_,
                         IDC_UNP_FILE_BAR, nullptr);
  // A range of 0 to 100 lets SetBar's percent go straight to PBM_SETPOS.
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  CreateChild(L"STATIC", "", label, 64, 154, 200, 14, hwnd_, IDC_UNP_BYTES, font_);
  CreateChild(L"STATIC", t.ALLFILES, label, 64, 184, 362, 14, hwnd_, IDC_UNP_ALL_LABEL, font_);
  bar = CreateChild(PROGRESS_CLASSW, "", vis | PBS_SMOOTH, 64, 200, 362, 17, hwnd_,
                    IDC_UNP_TOTAL_BAR, nullptr);
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  CreateChild(L"STATIC", "MB of MB", label, 64, 218, 190, 14, hwnd_, IDC_UNP_TOTAL, font_);
  CreateChild(L"STATIC", t.ELAPSED, label, 266, 218, 80, 14, hwnd_, IDC_UNP_ELAPSED_LABEL, font_);
  CreateChild(L"STATIC", ":", label, 355, 216, 6, 14, hwnd_, IDC_UNP_ELAPSED_COLON, font_);
  CreateChild(L"STATIC", "", label, 370, 218, 60, 14, hwnd_, IDC_UNP_ELAPSED, font_);
  CreateChild(L"STATIC", t.ESTIMATED, label, 266, 234, 80, 14, hwnd_, IDC_UNP_LEFT_LABEL, font_);
  CreateChild(L"STATIC", ":", label, 355, 232, 6, 14, hwnd_, IDC_UNP_LEFT_COLON, font_);
  CreateChild(L"STATIC", "", label, 370, 234, 60, 14, hwnd_, IDC_UNP_LEFT, font_);
  const DWORD flat = vis | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT;
  CreateChild(L"BUTTON", t.CANCEL, flat, 256, 321, 75, 25, hwnd_, IDC_UNP_CANCEL, font_);
  HWND finish =
      CreateChild(L"BUTTON", t.FINISH, flat, 352, 321, 75, 25, hwnd_, IDC_UNP_FINISH, font_);
  EnableWindow(finish, FALSE);
  // Runs only after every control exists, since it moves the colon and value controls by their
  // ids.
  AlignTimeLabels();
}

void UnpackWindow::AlignTimeLabels() {
  HWND elapsed = Ctl(IDC_UNP_ELAPSED_LABEL), left = Ctl(IDC_UNP_LEFT_LABEL);
  AutoSizeLabel(elapsed);
  AutoSizeLabel(left);
  RECT e = ChildRect(elapsed), l = ChildRect(left);
  // On equal widths the elapsed label counts as the wider.
  HWND wider = (l.right - l.left) > (e.right - e.left) ? left : elapsed;
  HWND other = wider == elapsed ? left : elapsed;
  // The wider label with a sample time after it ends where the total bar ends.
  const std::string text = WindowTextUtf8(wider);
  // The wider label is measured with a sample time after it, then its own text is put back.
  SetText(wider, text + " : 00.00.00");
  const SIZE withTime = MeasureLabel(wider);
  SetText(wider, text);
  const int barRight = 64 + 362;
  // The measured width is unscaled before it is mixed with design positions; a sample width of 150
  // gives leftEdge 426 - 150 = 276.
  const int leftEdge = barRight - Unscale(withTime.cx);
  RECT w = ChildRect(wider), o = ChildRect(other);
  const int width = Unscale(MeasureLabel(wider).cx);
  MoveChild(wider, leftEdge, w.top, width, w.bottom - w.top);
  // Both labels start at leftEdge; the narrower one keeps its width.
  MoveChild(other, leftEdge, o.top, o.right - o.left, o.bottom - o.top);
  // Colons go 3 pixels after the wider label and values 9 further, stretched to x 480: with
  // leftEdge 276 and width 80, colons at 359 and values at 368, 112 wide.
  const int x = leftEdge + width + 3;
  for (int id : {IDC_UNP_ELAPSED_COLON, IDC_UNP_LEFT_COLON}) {
    RECT c = ChildRect(Ctl(id));
    MoveChild(Ctl(id), x, c.top, c.right - c.left, c.bottom - c.top);
  }
  for (int id : {IDC_UNP_ELAPSED, IDC_UNP_LEFT}) {
    RECT c = ChildRect(Ctl(id));
    MoveChild(Ctl(id), x + 9, c.top, 480 - (x + 9), c.bottom - c.top);
  }
}

void UnpackWindow::PressCancel() {
  HWND cancel = Ctl(IDC_UNP_CANCEL);
  // The button's own click calls onCancel directly; the keyboard and close routes need these
  // checks, so disabling Cancel blocks them too.
  if (IsWindowVisible(hwnd_) && IsWindowEnabled(cancel) && onCancel) onCancel();
}

LRESULT UnpackWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  // Page messages (banner colours, minimise) come first, then the keyboard and focus helpers, and
  // only then this window's own messages.
  if (HandlePageMessage(msg, wp, lp, &result)) return result;
  if (HandleKeyboardMessage(hwnd_, msg, wp, lp, result)) return result;
  if (HandleFocusMessage(hwnd_, msg, wp, result)) return result;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == IDC_UNP_CANCEL) {
        if (onCancel) onCancel();
        return 0;
      }
      if (LOWORD(wp) == IDCANCEL) {  // Escape
        PressCancel();
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // Alt+F4, and a close command another program sends (the system menu has none).
      if ((wp & 0xFFF0) == SC_CLOSE) {
        PressCancel();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Closing is cancelling; the installation hides the window when it has stopped.
      PressCancel();
      return 0;
    case WM_TIMER:
      if (wp == kRefreshTimerId) {
        Refresh();
        return 0;
      }
      break;
    case WM_NCDESTROY:
      // With hwnd_ null, RefreshSoon sets no timer and Refresh returns before touching any
      // control.
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void UnpackWindow::SetLabel(int id, const std::string& text) {
  // text_ holds the last value asked for, not necessarily the one shown; a repeat schedules
  // nothing.
  auto it = text_.find(id);
  if (it != text_.end() && it->second == text) return;
  text_[id] = text;
  // Keyed by id, so only the newest value of each control waits to be shown.
  pendingText_[id] = text;
  RefreshSoon();
}

void UnpackWindow::SetBar(int id, int percent) {
  auto it = bar_.find(id);
  if (it != bar_.end() && it->second == percent) return;
  bar_[id] = percent;
  pendingBar_[id] = percent;
  RefreshSoon();
}

void UnpackWindow::RefreshSoon() {
  // lastRefresh_ starts at 0, so the first change shows at once. Refreshed at 1000 ms, a change at
  // 1030 sets a 50 ms timer, and one at 1060 only waits for it.
  if (GetTickCount64() - lastRefresh_ >= kRefreshMs) {
    Refresh();
  } else if (!refreshTimer_ && hwnd_) {
    // refreshTimer_ stays false if SetTimer fails, so the next change tries again.
    refreshTimer_ = ::SetTimer(hwnd_, kRefreshTimerId, kRefreshMs, nullptr) != 0;
  }
}

void UnpackWindow::Refresh() {
  if (refreshTimer_) {
    KillTimer(hwnd_, kRefreshTimerId);
    refreshTimer_ = false;
  }
  // Updated even without a window, so the throttle still holds.
  lastRefresh_ = GetTickCount64();
  // Without a window the pending values are kept rather than dropped.
  if (!hwnd_) return;
  for (const auto& [id, text] : pendingText_) SetText(Ctl(id), text);
  for (const auto& [id, percent] : pendingBar_)
    SendMessageW(Ctl(id), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  pendingText_.clear();
  pendingBar_.clear();
}

void UnpackWindow::ShowTexts(const std::string& caption, const std::string& headline,
                             const std::string& subheadline) {
  // Caption and headlines are written at once, not throttled.
  SetText(hwnd_, caption);
  SetHeadlines(headline, subheadline);
}

void UnpackWindow::ShowCurrentFile(const std::string& name) {
  SetLabel(IDC_UNP_FILE, name);
}

void UnpackWindow::ShowFileBytes(const std::string& text) {
  SetLabel(IDC_UNP_BYTES, text);
}

void UnpackWindow::ShowFileBar(int percent) {
  SetBar(IDC_UNP_FILE_BAR, percent);
}

void UnpackWindow::ShowTotal(const std::string& text) {
  SetLabel(IDC_UNP_TOTAL, text);
}

void UnpackWindow::ShowTotalBar(int percent) {
  SetBar(IDC_UNP_TOTAL_BAR, percent);
}

void UnpackWindow::ShowElapsed(const std::string& text) {
  SetLabel(IDC_UNP_ELAPSED, text);
}

void UnpackWindow::ShowEstimated(const std::string& text) {
  SetLabel(IDC_UNP_LEFT, text);
}

void UnpackWindow::ShowStatus(const std::string& text) {
  SetLabel(IDC_UNP_ALL_LABEL, text);
}

void UnpackWindow::EnableCancel(bool enabled) {
  EnableWindow(Ctl(IDC_UNP_CANCEL), enabled);
}

void UnpackWindow::Show() {
  // Pending values are flushed before the window appears; focusing Cancel makes Enter press it.
  Refresh();
  ::ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  FocusControl(Ctl(IDC_UNP_CANCEL));
  UpdateWindow(hwnd_);
}

void UnpackWindow::Hide() {
  // Flushed so the hidden controls hold the latest values.
  Refresh();
  ::ShowWindow(hwnd_, SW_HIDE);
}

void UnpackWindow::Repaint() {
  Refresh();
  // Forces a synchronous repaint of the window and every child after the flush.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

}  // namespace qm::win32
