#include "win32/search_window.h"

#include "catalogue/search.h"
#include "win32/control_ids.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

constexpr int kClientWidth = 331;
constexpr int kClientHeight = 148;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

}  // namespace

std::string LocaleLowerCase(std::string_view utf8) {
  std::wstring text = Wide(utf8);
  if (text.empty()) return {};
  const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  const int length = static_cast<int>(text.size());
  int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text.data(), length, nullptr, 0, nullptr,
                        nullptr, 0);
  if (n <= 0) {
    // The locale cannot map the text: fall back to the system's own case table.
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return Utf8(text);
  }
  std::wstring lower(static_cast<size_t>(n), L'\0');
  n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text.data(), length, lower.data(), n, nullptr,
                    nullptr, 0);
  lower.resize(static_cast<size_t>(n > 0 ? n : 0));
  return Utf8(lower);
}

SearchWindow::~SearchWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

HWND SearchWindow::Ctl(int id) const {
  return GetDlgItem(hwnd_, id);
}

LRESULT SearchWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_SEARCH_GO && HIWORD(wp) == BN_CLICKED) {
        sbSearchClick();
        return 0;
      }
      if (LOWORD(wp) == IDC_SEARCH_RESULTS && HIWORD(wp) == LBN_SELCHANGE) {
        lbSearchClick();
        return 0;
      }
      // A double click takes the result and closes the dialog.
      if (LOWORD(wp) == IDC_SEARCH_RESULTS && HIWORD(wp) == LBN_DBLCLK) {
        lbSearchClick();
        Close();
        return 0;
      }
      // Escape closes the dialog; Enter outside the edit field does nothing.
      if (LOWORD(wp) == IDCANCEL) {
        Close();
        return 0;
      }
      if (LOWORD(wp) == IDOK) return 0;
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      shown_ = false;
      break;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void SearchWindow::Close() {
  // Closing only hides the dialog; it keeps its state for the next opening. The owner is
  // enabled first so that it, not another program, becomes active.
  if (HWND owner = GetWindow(hwnd_, GW_OWNER)) EnableWindow(owner, TRUE);
  ShowWindow(hwnd_, SW_HIDE);
  shown_ = false;
}

bool SearchWindow::Create(HWND owner) {
  RegisterWindowClass(kSearchWindowClass, WindowObject<SearchWindow>::Proc);
  RECT rc{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  AdjustWindowRectEx(&rc, kStyle, FALSE, kExStyle);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // Centred over the main window the first time; afterwards it keeps where the user put it.
  RECT ownerRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &ownerRect);
  int x = ownerRect.left + (ownerRect.right - ownerRect.left - w) / 2;
  int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - h) / 2;
  CreateWindowExW(kExStyle, kSearchWindowClass, L"Search", kStyle, x, y, w, h, owner, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd_) return false;

  font_ = MakeFont(L"MS Shell Dlg 2", 11);
  const DWORD vis = WS_VISIBLE;
  CreateChild(L"EDIT", "", vis | WS_TABSTOP | ES_AUTOHSCROLL, 8, 16, 129, 21, hwnd_,
              IDC_SEARCH_TEXT, font_, WS_EX_CLIENTEDGE);
  HWND titlesOnly = CreateChild(L"BUTTON", "Search titles only", vis | WS_TABSTOP | BS_AUTOCHECKBOX,
                                8, 40, 129, 17, hwnd_, IDC_TITLES_ONLY, font_);
  SendMessageW(titlesOnly, BM_SETCHECK, BST_CHECKED, 0);
  CreateChild(L"BUTTON", "&Search", vis | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT, 8, 70, 75, 25,
              hwnd_, IDC_SEARCH_GO, font_);
  CreateChild(L"LISTBOX", "", vis | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
              144, 16, 177, 121, hwnd_, IDC_SEARCH_RESULTS, font_, WS_EX_CLIENTEDGE);
  return true;
}

void SearchWindow::ApplyTexts() {
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  if (!t.SEARCHTITLE.empty()) {
    SetText(hwnd_, t.SEARCHTITLE);
    SetText(Ctl(IDC_SEARCH_GO), t.SEARCHTITLE);
  }
  if (!t.SEARCHTITLESONLY.empty()) SetText(Ctl(IDC_TITLES_ONLY), t.SEARCHTITLESONLY);
}

void SearchWindow::ShowModal(HWND owner) {
  if (!hwnd_ && !Create(owner)) return;
  if (shown_) return;
  ApplyTexts();
  HWND edit = Ctl(IDC_SEARCH_TEXT);
  shown_ = true;
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(edit);
  RunModalLoop(
      hwnd_, owner, [this] { return !shown_; },
      [this, edit](const MSG& m) {
        // Enter in the edit field runs the search.
        if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN && m.hwnd == edit) {
          sbSearchClick();
          return true;
        }
        return false;
      });
  if (hwnd_ && IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
  shown_ = false;
}

void SearchWindow::sbSearchClick() {
  // A busy cursor while the catalogue is searched and the list filled.
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  HWND list = Ctl(IDC_SEARCH_RESULTS);
  results_.clear();
  // The list is filled without drawing, then drawn once: drawn line by line, a search with
  // thousands of results took minutes.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const std::string text = WindowTextUtf8(Ctl(IDC_SEARCH_TEXT));
  const bool titlesOnly = SendMessageW(Ctl(IDC_TITLES_ONLY), BM_GETCHECK, 0, 0) == BST_CHECKED;
  results_ = catalogue::SearchTree(cat_, text, titlesOnly, LocaleLowerCase);
  size_t chars = 0;
  for (int n : results_) chars += cat_.tree.nodes[static_cast<size_t>(n)].text.size() + 1;
  SendMessageW(list, LB_INITSTORAGE, results_.size(), chars * sizeof(wchar_t));
  for (int n : results_) {
    std::wstring caption = Wide(cat_.tree.nodes[static_cast<size_t>(n)].text);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.c_str()));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  SetCursor(previous);
}

void SearchWindow::lbSearchClick() {
  LRESULT line = SendMessageW(Ctl(IDC_SEARCH_RESULTS), LB_GETCURSEL, 0, 0);
  if (line == LB_ERR || line < 0 || static_cast<size_t>(line) >= results_.size()) return;
  if (selectNode_) selectNode_(results_[static_cast<size_t>(line)]);
}

}  // namespace qm::win32
