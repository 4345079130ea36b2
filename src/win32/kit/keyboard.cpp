#include "win32/kit/keyboard.h"

#include <string>

#include "base/text.h"
#include "win32/kit/wide.h"

namespace qm::win32 {
namespace {

// Window properties of a window that uses dialog keys: its default button's id plus one (so
// that a window without a default button has the property too), and the control that had the
// focus when the window was last active.
constexpr wchar_t kDialogKeysProp[] = L"QmDialogKeys";
constexpr wchar_t kLastFocusProp[] = L"QmLastFocus";

std::wstring Upper(std::wstring s) {
  if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

bool IsPushButton(HWND control) {
  return (SendMessageW(control, WM_GETDLGCODE, 0, 0) &
          (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

int DefaultButtonId(HWND window) {
  const auto stored = reinterpret_cast<INT_PTR>(GetPropW(window, kDialogKeysProp));
  return stored > 0 ? static_cast<int>(stored - 1) : 0;
}

// The button Enter presses: the focused push button, else the window's default button.
HWND EnterButton(HWND window) {
  HWND focus = GetFocus();
  if (focus && GetParent(focus) == window && IsPushButton(focus)) return focus;
  const int id = DefaultButtonId(window);
  return id ? GetDlgItem(window, id) : nullptr;
}

// Draws the button Enter presses with the default button's frame, and the others without.
void MarkDefaultButton(HWND window) {
  HWND marked = EnterButton(window);
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsPushButton(c)) continue;
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    const LONG type = c == marked ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((style & BS_TYPEMASK) != type)
      SendMessageW(c, BM_SETSTYLE, static_cast<WPARAM>((style & 0xFFFF & ~BS_TYPEMASK) | type),
                   TRUE);
  }
}

bool Usable(HWND window, HWND control) {
  return control && IsWindow(control) && IsChild(window, control) && IsWindowVisible(control) &&
         IsWindowEnabled(control);
}

}  // namespace

void UseDialogKeys(HWND window, int defaultButton) {
  SetPropW(window, kDialogKeysProp,
           reinterpret_cast<HANDLE>(static_cast<INT_PTR>(defaultButton) + 1));
  // The windows are used with the keyboard as much as with the mouse: focus rectangles and
  // shortcut underlines are always shown.
  SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  MarkDefaultButton(window);
}

void FocusControl(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageW(control, EM_SETSEL, 0, -1);
  if (HWND root = GetAncestor(control, GA_ROOT); root && GetPropW(root, kDialogKeysProp))
    MarkDefaultButton(root);
}

bool ClickShortcutButton(HWND window, wchar_t ch) {
  if (!IsCharAlphaNumericW(ch)) return false;
  const std::wstring wanted = Upper(std::wstring(1, ch));
  // Only buttons carry shortcuts: labels show catalogue texts, where "&" is just a character.
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c) || !IsWindowEnabled(c)) continue;
    if (!(SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) continue;
    const std::string shortcut = ShortcutCharacter(WindowTextUtf8(c));
    if (!shortcut.empty() && Upper(Wide(shortcut)) == wanted) {
      SendMessageW(c, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

bool TranslateWindowKeys(HWND window, MSG& msg) {
  if (!window || (msg.hwnd != window && !IsChild(window, msg.hwnd))) return false;
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) {
    // Alt+F4 is the window's own close command, whatever its system menu shows.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (msg.message == WM_SYSCHAR) {
    if (ClickShortcutButton(window, static_cast<wchar_t>(msg.wParam))) return true;
  } else if (msg.message == WM_CHAR) {
    // A letter typed on a control that takes no text works as its shortcut, as in dialogs.
    const LRESULT code =
        SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
    if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) &&
        ClickShortcutButton(window, static_cast<wchar_t>(msg.wParam)))
      return true;
  }
  const bool handled = IsDialogMessageW(window, &msg) != FALSE;
  // The focus may have moved to or from a button.
  if (handled && IsWindow(window)) MarkDefaultButton(window);
  return handled;
}

bool TranslateDialogKeys(MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !msg.hwnd) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  if (!root || !GetPropW(root, kDialogKeysProp)) return false;
  return TranslateWindowKeys(root, msg);
}

bool UsesDialogKeys(HWND window) {
  return window && GetPropW(window, kDialogKeysProp) != nullptr;
}

bool HandleKeyboardMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_NEXTDLGCTL) {
    // From the control the focus is in: a combo box's edit field counts as the combo box.
    HWND from = GetFocus();
    while (from && IsChild(window, from) && GetParent(from) != window) from = GetParent(from);
    HWND next = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(window, from, wp != 0);
    FocusControl(next);
    result = 0;
    return true;
  }
  if (msg == DM_GETDEFID) {
    HWND button = EnterButton(window);
    result = button ? MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID) : 0;
    return true;
  }
  if (msg == WM_NCDESTROY) {
    RemovePropW(window, kDialogKeysProp);
    RemovePropW(window, kLastFocusProp);
  }
  return false;
}

bool HandleFocusMessage(HWND window, UINT msg, WPARAM wp, LRESULT& result) {
  if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && IsChild(window, focus)) SetPropW(window, kLastFocusProp, focus);
    result = 0;
    return true;
  }
  if ((msg == WM_ACTIVATE && !HIWORD(wp)) || msg == WM_SETFOCUS) {
    // Not to the window itself, as the default handling would do: to the control that had the
    // focus, else to the first one in Tab order.
    HWND target = static_cast<HWND>(GetPropW(window, kLastFocusProp));
    if (!Usable(window, target)) target = GetNextDlgTabItem(window, nullptr, FALSE);
    if (Usable(window, target)) {
      SetFocus(target);
      MarkDefaultButton(window);
    }
    result = 0;
    return true;
  }
  return false;
}

}  // namespace qm::win32
