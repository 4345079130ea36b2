#include "win32/kit/keyboard.h"

#include <string>

#include "base/text.h"
#include "win32/kit/wide.h"

namespace qm::win32 {
namespace {

std::wstring Upper(std::wstring s) {
  if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

}  // namespace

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
  return IsDialogMessageW(window, &msg) != FALSE;
}

bool HandleKeyboardMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_NEXTDLGCTL) {
    HWND next =
        LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(window, GetFocus(), wp != 0);
    if (next) {
      SetFocus(next);
      if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(next, EM_SETSEL, 0, -1);
    }
    result = 0;
    return true;
  }
  if (msg == DM_GETDEFID) {
    HWND focus = GetFocus();
    result = 0;
    if (focus && GetParent(focus) == window &&
        (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
      result = MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
    return true;
  }
  return false;
}

}  // namespace qm::win32
