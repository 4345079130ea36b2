/*
 * Builds the uninstaller's window and drives one removal from it. Create makes the frame and its
 * controls, then Run turns the message loop until the window is destroyed. Pressing Remove runs
 * RemoveInstallation inside RemoveClick, and its progress callback pumps messages so the window
 * stays live. busy_ keeps Remove and Close from acting again meanwhile. WM_DESTROY posts exitCode_
 * as the quit code; it stays kExitIncomplete unless a removal ran, and becomes 0 only when that
 * removal was complete.
 */
#include "tools/uninst/win32/uninst_window.h"

#include <commctrl.h>

#include "tools/uninst/win32/uninst_ids.h"
#include "win32/kit/keyboard.h"
#include "win32/kit/message_loop.h"
#include "win32/kit/scaling.h"

namespace qm::uninst {

using namespace qm::win32;

namespace {

// Every control position below is derived from these two sizes.
constexpr int kClientWidth = 460;
constexpr int kClientHeight = 250;

// The first text, the program's name and the second text, joined by blanks; a blank left at the
// start by an empty first text is dropped.
std::string AroundName(const std::string& before, const std::string& name,
                       const std::string& after) {
  // Example: before "", name "Tool", after "will be removed" gives " Tool will be removed", and
  // the leading blank is dropped. An empty after text still leaves a trailing blank.
  std::string text = before + " " + name + " " + after;
  if (text.size() > 1 && text[0] == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

bool UninstallWindow::Create() {
  if (!CreateFrame(kUninstallWindowClass, WindowObject<UninstallWindow>::Proc, this, nullptr,
                   kClientWidth, kClientHeight))
    return false;
  // The same title main sets for its message boxes, so the window and its messages match.
  SetText(hwnd_, manifest_.texts.UNINSTALLTITLE + " - " + manifest_.name);
  CreateControls();
  // Enter is Remove, Escape is Cancel; Tab goes between the two.
  UseDialogKeys(hwnd_, IDC_UN_REMOVE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  FocusControl(Ctl(IDC_UN_REMOVE));
  return true;
}

void UninstallWindow::CreateControls() {
  const DWORD vis = WS_VISIBLE;
  const catalogue::TLanguageQMBasic& t = manifest_.texts;

  CreateBanner(RECT{0, 0, kClientWidth - 53, 55}, IDC_UN_TOP, kClientWidth - 61, -4,
               IDC_UN_PICTURE);
  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 0, 47, kClientWidth + 3, 2, hwnd_,
              IDC_UN_BEVEL_TOP, nullptr);
  HWND h1 = CreateChild(L"STATIC", t.UNINSTALLTITLE, vis | SS_LEFT | SS_NOPREFIX, 24, 10, 350, 16,
                        hwnd_, IDC_UN_HEADLINE1, bold_);
  HWND h2 = CreateChild(L"STATIC", t.UNINSTALLSUBTITLE, vis | SS_LEFT | SS_NOPREFIX, 40, 26, 350,
                        16, hwnd_, IDC_UN_HEADLINE2, font_);
  LayOnBanner({h1, h2});

  CreateChild(L"STATIC", AroundName(t.UNINSTALLINFO1, manifest_.name, t.UNINSTALLINFO2),
              vis | SS_LEFT | SS_NOPREFIX, 24, 72, kClientWidth - 48, 44, hwnd_, IDC_UN_INFO,
              font_);
  // These three controls are created without WS_VISIBLE; RemoveClick shows them only once removal
  // starts.
  CreateChild(L"STATIC", t.UNINSTALLPROGRESS, SS_LEFT | SS_NOPREFIX, 24, 124, kClientWidth - 48, 16,
              hwnd_, IDC_UN_PROGRESS_LABEL, bold_);
  CreateChild(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 24, 144, kClientWidth - 48, 16,
              hwnd_, IDC_UN_PHASE, font_);
  HWND bar = CreateChild(PROGRESS_CLASSW, "", PBS_SMOOTH, 24, 164, kClientWidth - 48, 18, hwnd_,
                         IDC_UN_PROGRESS, nullptr);
  // A range of 0 to 100 lets the callback's percentage be sent to the bar unchanged.
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);

  CreateChild(L"STATIC", "", vis | SS_ETCHEDHORZ, 0, kClientHeight - 44, kClientWidth + 3, 2, hwnd_,
              IDC_UN_BEVEL_BOTTOM, nullptr);
  const DWORD button = vis | WS_TABSTOP | BS_PUSHBUTTON;
  CreateChild(L"BUTTON", t.UNINSTALLREMOVE, button | BS_DEFPUSHBUTTON, kClientWidth - 170,
              kClientHeight - 34, 75, 25, hwnd_, IDC_UN_REMOVE, font_);
  CreateChild(L"BUTTON", t.CANCEL, button, kClientWidth - 87, kClientHeight - 34, 75, 25, hwnd_,
              IDC_UN_CANCEL, font_);
}

LRESULT UninstallWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  // The shared banner, keyboard and focus handlers run first; when one of them consumes the
  // message, its result is returned and the switch is skipped.
  if (LRESULT result = 0;
      ColourBannerText(msg, wp, lp, {IDC_UN_HEADLINE1, IDC_UN_HEADLINE2}, &result) ||
      HandleKeyboardMessage(hwnd_, msg, wp, lp, result) ||
      HandleFocusMessage(hwnd_, msg, wp, result))
    return result;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        switch (LOWORD(wp)) {
          case IDC_UN_REMOVE:
          case IDOK:  // Enter
            // Messages are pumped during removal, so without this guard a second Enter or click
            // could start another removal, during the run or after it.
            if (!busy_ && !removed_) RemoveClick();
            return 0;
          case IDC_UN_CANCEL:
          case IDCANCEL:  // Escape
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return 0;
        }
      }
      break;
    case WM_CLOSE:
      // Once removing has begun it runs to its end.
      if (!busy_) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // After a cancel, exitCode_ still holds its initial kExitIncomplete, because only
      // RemoveClick changes it.
      PostQuitMessage(exitCode_);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void UninstallWindow::RemoveClick() {
  busy_ = true;
  EnableWindow(Ctl(IDC_UN_REMOVE), FALSE);
  EnableWindow(Ctl(IDC_UN_CANCEL), FALSE);
  for (int id : {IDC_UN_PROGRESS_LABEL, IDC_UN_PHASE, IDC_UN_PROGRESS})
    ShowWindow(Ctl(id), SW_SHOW);
  // The previous cursor is kept so it can be restored once RemoveInstallation returns.
  HCURSOR oldCursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));

  std::string shownPhase;
  RemovalReport report = RemoveInstallation(
      manifest_, places_, os_, [&](const std::string& phase, size_t done, size_t total) {
        // The phase text is set only when it changes, not on every step.
        if (phase != shownPhase) {
          SetText(Ctl(IDC_UN_PHASE), phase);
          shownPhase = phase;
        }
        // Example: 3 of 8 steps gives 300 / 8 = 37 percent. With zero steps the bar shows 100
        // rather than dividing by zero.
        const size_t percent = total ? done * 100 / total : 100;
        SendMessageW(Ctl(IDC_UN_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        // Keeps the window painting and responsive; this is why the click and close handlers check
        // busy_ and removed_.
        os_.pump->ProcessMessages();
      });
  SetCursor(oldCursor);
  removed_ = true;
  // Complete ignores shared items and a kept installation folder, so these alone do not make the
  // exit code 1.
  exitCode_ = report.Complete() ? 0 : kExitIncomplete;
  ShowMessage(hwnd_, FinalMessage(manifest_, report, places_),
              report.failed.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
  busy_ = false;
  // Destroying directly bypasses the WM_CLOSE check; WM_DESTROY then posts the exit code just set.
  DestroyWindow(hwnd_);
}

int UninstallWindow::Run() {
  return RunMessageLoop();
}

}  // namespace qm::uninst
