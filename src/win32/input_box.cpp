#include "win32/input_box.h"

#include "win32/control_ids.h"
#include "win32/kit/keyboard.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

struct BoxState {
  bool done = false;
  bool accepted = false;
  std::string text;
  HWND edit = nullptr;
};

LRESULT CALLBACK InputBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = reinterpret_cast<BoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (LRESULT result = 0; HandleKeyboardMessage(hwnd, msg, wp, lp, result) ||
                          (st && HandleFocusMessage(hwnd, msg, wp, result)))
    return result;
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    case WM_COMMAND:
      if (!st) break;
      if (LOWORD(wp) == IDC_INPUT_OK || LOWORD(wp) == IDOK) {
        st->text = WindowTextUtf8(st->edit);
        st->accepted = true;
        st->done = true;
        return 0;
      }
      if (LOWORD(wp) == IDC_INPUT_CANCEL || LOWORD(wp) == IDCANCEL) {
        st->done = true;
        return 0;
      }
      break;
    case WM_CLOSE:
      if (st) st->done = true;
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

std::optional<std::string> InputBox(HWND owner, const std::string& caption,
                                    const std::string& prompt, const std::string& initial,
                                    bool masked) {
  RegisterWindowClass(kInputBoxClass, InputBoxProc);
  BoxState state;
  RECT want{0, 0, Scale(320), Scale(110)};
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
  AdjustWindowRectEx(&want, style, FALSE, WS_EX_DLGMODALFRAME);
  int w = want.right - want.left, h = want.bottom - want.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME, kInputBoxClass, Wide(caption).c_str(), style, x,
                             y, w, h, owner, nullptr, GetModuleHandleW(nullptr), &state);
  if (!box) return std::nullopt;
  HFONT font = MakeFont(L"MS Sans Serif", 11);
  CreateChild(L"STATIC", prompt, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 8, 10, 304, 16, box,
              IDC_INPUT_PROMPT, font);
  state.edit =
      CreateChild(L"EDIT", initial,
                  WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | (masked ? ES_PASSWORD : 0),
                  8, 30, 304, 22, box, IDC_INPUT_EDIT, font, WS_EX_CLIENTEDGE);
  CreateChild(L"BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 156, 72, 75, 25, box,
              IDC_INPUT_OK, font);
  CreateChild(L"BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 237, 72, 75, 25, box,
              IDC_INPUT_CANCEL, font);
  // Enter is OK, Escape is Cancel, Tab goes between the field and the buttons.
  UseDialogKeys(box, IDC_INPUT_OK);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  FocusControl(state.edit);
  RunModalLoop(box, owner, [&state] { return state.done; });
  DestroyWindow(box);
  DeleteObject(font);
  if (!state.accepted) return std::nullopt;
  return state.text;
}

}  // namespace qm::win32
