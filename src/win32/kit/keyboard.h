// Dialog-style keyboard handling for a plain top-level window whose children are controls: Tab
// and Shift+Tab through the controls with WS_TABSTOP in their creation order, the underlined
// shortcuts of its buttons (with and without Alt), and Enter on the focused button.
#pragma once

#include <windows.h>

namespace qm::win32 {

// For the program's message loop: handles `msg` when it is keyboard input for `window` or one
// of its controls. True when it was handled and must not be dispatched.
bool TranslateWindowKeys(HWND window, MSG& msg);

// For the window procedure of `window`: answers WM_NEXTDLGCTL (Tab from multi-line edits and
// the keyboard handling) and DM_GETDEFID (Enter presses the focused button; there is no other
// default button). True with `result` set when `msg` was one of them.
bool HandleKeyboardMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

// Clicks the visible, enabled button of `window` whose shortcut is `ch`; false when none has it.
bool ClickShortcutButton(HWND window, wchar_t ch);

}  // namespace qm::win32
