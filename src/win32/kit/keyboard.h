// Dialog-style keyboard handling for a plain top-level window whose children are controls: Tab
// and Shift+Tab through the controls with WS_TABSTOP in their creation order, the underlined
// shortcuts of its buttons (with and without Alt), Enter on the focused button or else on the
// window's default button, Escape as the window's Cancel (WM_COMMAND with IDCANCEL), and Alt+F4
// as the window's close command (WM_SYSCOMMAND with SC_CLOSE). Focus rectangles and shortcut
// underlines are always shown.
//
// A window takes part once UseDialogKeys has been called for it; every message loop of the
// program (the main loop, the modal loops and the pump of long operations) then passes its
// keyboard input through TranslateDialogKeys, and its window procedure passes its messages
// through HandleKeyboardMessage (and, unless it keeps the focus itself, HandleFocusMessage).
#pragma once

#include <windows.h>

namespace qm::win32 {

// Makes `window` handle dialog keys. `defaultButton` is the control id that Enter presses while
// the focus is not on a button (0: none).
void UseDialogKeys(HWND window, int defaultButton = 0);

// For every message loop: handles `msg` when it is keyboard input for a window that uses dialog
// keys, or for one of its controls. True when it was handled and must not be dispatched.
bool TranslateDialogKeys(MSG& msg);

// The same for one given window.
bool TranslateWindowKeys(HWND window, MSG& msg);

// True when UseDialogKeys has been called for `window`.
bool UsesDialogKeys(HWND window);

// For the window procedure of `window`: answers WM_NEXTDLGCTL (Tab from multi-line edits and
// the keyboard handling) and DM_GETDEFID (the focused button, else the default button). True
// with `result` set when `msg` was one of them.
bool HandleKeyboardMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

// For the window procedure of a window without focus handling of its own: on activation the
// focus goes back to the control that had it when the window was last active (the first control
// in Tab order the first time), not to the window itself. True with `result` set when `msg` was
// WM_ACTIVATE or WM_SETFOCUS.
bool HandleFocusMessage(HWND window, UINT msg, WPARAM wp, LRESULT& result);

// Clicks the visible, enabled button of `window` whose shortcut is `ch`; false when none has it.
bool ClickShortcutButton(HWND window, wchar_t ch);

// Moves the focus to `control` as the Tab key would: an edit's text is selected.
void FocusControl(HWND control);

}  // namespace qm::win32
