/*
 * Provides the controls kit: two custom window classes, fonts, child controls placed in design
 * pixels, text measurement, tool tips, drawn bitmaps and a message box with a shared title. Both
 * custom procedures keep their state in GWLP_USERDATA. The panel records the font handle it is
 * given; the image holds its bitmap and deletes it when it is replaced or the control is
 * destroyed. CreateChild, MoveChild and PlaceSeparator scale design pixels to device pixels, and
 * ChildRect unscales, so a rectangle read and written back stays in one unit.
 * RegisterControlClasses must run before any TPanel or TImage is created.
 */
#include "win32/kit/controls.h"

#include <commctrl.h>

#include "win32/kit/scaling.h"
#include "win32/kit/wide.h"

namespace qm::win32 {

namespace {

// A message of the image class only, carrying the new bitmap in lp.
constexpr UINT kImageSetBitmap = WM_USER + 1;

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFONT:
      // Only records the handle; the panel never deletes the font. LOWORD(lp) asks for a redraw.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wp));
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    case WM_SETTEXT: {
      // The default procedure stores the text, but the caption is painted here, so the panel must
      // be invalidated.
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &rc, BDR_RAISEDOUTER, BF_RECT);
      // One extra character for the terminator, then shrunk to the count actually copied.
      std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
      text.resize(
          static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
      if (!text.empty()) {
        auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Without a font the DC's default font draws the caption.
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        // Captions are shown as they stand: a panel takes no focus, so "&" marks no shortcut.
        const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        if (GetWindowLongPtrW(hwnd, GWL_STYLE) & kPanelGrayCaption) {
          // The platform's disabled look: a light copy under a grey one.
          RECT shifted = rc;
          OffsetRect(&shifted, 1, 1);
          SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
          DrawTextW(dc, text.c_str(), -1, &shifted, format);
          SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        } else {
          SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        }
        DrawTextW(dc, text.c_str(), -1, &rc, format);
        if (old) SelectObject(dc, old);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_COMMAND:
    case WM_NOTIFY:
      // Children of a panel report to the window that holds the panel.
      return SendMessageW(GetParent(hwnd), msg, wp, lp);
    case WM_ERASEBKGND:
      // Both custom procedures paint their whole client area in WM_PAINT, so skipping the erase
      // avoids flicker.
      return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK ImageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kImageSetBitmap: {
      auto old = reinterpret_cast<HBITMAP>(
          SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(lp)));
      if (old) DeleteObject(old);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      auto bmp = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (bmp) {
        BITMAP info{};
        GetObjectW(bmp, sizeof info, &info);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        // HALFTONE gives smoother scaling. The bitmap fills the whole client area whatever its
        // aspect ratio.
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
      } else {
        FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      // Shows the hand cursor only when the control reports clicks and has a bitmap to click.
      if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_NOTIFY) &&
          GetWindowLongPtrW(hwnd, GWLP_USERDATA)) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return TRUE;
      }
      break;
    case WM_LBUTTONUP:
      // Reports a click the way a static control with SS_NOTIFY would, as WM_COMMAND with
      // STN_CLICKED.
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_NOTIFY)
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), STN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case WM_DESTROY: {
      // The slot is cleared before the bitmap is deleted, so no later message can reach a deleted
      // handle.
      auto bmp = reinterpret_cast<HBITMAP>(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0));
      if (bmp) DeleteObject(bmp);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void PlaceSeparator(HWND line, int x, int y, int width) {
  // Position and width are scaled, but the height stays 2 device pixels.
  SetWindowPos(line, nullptr, Scale(x), Scale(y), Scale(width), 2, SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT MakeFont(const wchar_t* face, int pixelHeight, bool bold, bool italic) {
  // A negative height asks for the character height in pixels rather than the cell height.
  return CreateFontW(-Scale(pixelHeight), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, face);
}

int FontPointSize(HFONT font) {
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  // The sign of lfHeight is dropped, then h·72 / ScaleDpi() is computed, with MulDiv rounding the
  // result.
  int h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  return MulDiv(h, 72, ScaleDpi());
}

HFONT FontWithPointSize(HFONT font, int points) {
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  lf.lfHeight = -MulDiv(points, ScaleDpi(), 72);
  return CreateFontIndirectW(&lf);
}

// The instance parameter is unused; RegisterWindowClass takes the executable's module handle.
void RegisterControlClasses(HINSTANCE) {
  RegisterWindowClass(kPanelClass, PanelProc);
  RegisterWindowClass(kImageClass, ImageProc);
}

void RegisterWindowClass(const wchar_t* name, WNDPROC proc, LPCWSTR cursor, HICON icon,
                         HBRUSH background) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // An existing class is left as it is, so the first registration's procedure and cursor stay in
  // effect.
  if (GetClassInfoExW(instance, name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.hIcon = icon;
  // System colour brushes are shared and need no freeing.
  wc.hbrBackground = background ? background : GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

HWND CreateChild(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w,
                 int h, HWND parent, int id, HFONT font, DWORD exStyle) {
  // WS_CHILD and WS_CLIPSIBLINGS are always added; the id travels in the HMENU slot.
  HWND hwnd = CreateWindowExW(exStyle, cls, Wide(text).c_str(), WS_CHILD | WS_CLIPSIBLINGS | style,
                              Scale(x), Scale(y), Scale(w), Scale(h), parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  // FALSE: the font is set without a redraw.
  if (hwnd && font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

void SetText(HWND hwnd, const std::string& utf8) {
  SetWindowTextW(hwnd, Wide(utf8).c_str());
}

SIZE MeasureLabel(HWND label, int wrapWidth) {
  std::wstring text = Wide(WindowTextUtf8(label));
  HDC dc = GetDC(label);
  auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  // With wrapWidth 0, DT_CALCRECT widens the rectangle to the longest line.
  RECT rc{0, 0, wrapWidth, 0};
  UINT flags = DT_CALCRECT | DT_LEFT;
  if (wrapWidth > 0) flags |= DT_WORDBREAK;
  if (GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX) flags |= DT_NOPREFIX;
  // Empty text measures 0 wide but one line high, so the label keeps a line's height.
  if (text.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    rc.right = 0;
    rc.bottom = tm.tmHeight;
  } else {
    DrawTextW(dc, text.c_str(), -1, &rc, flags);
  }
  if (old) SelectObject(dc, old);
  ReleaseDC(label, dc);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

int TextWidth(HWND control, const std::string& utf8) {
  std::wstring text = Wide(utf8);
  HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

void AutoSizeLabel(HWND label) {
  SIZE s = MeasureLabel(label);
  // Resizes in device pixels and keeps the position.
  SetWindowPos(label, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void AddToolTip(HWND tips, HWND owner, HWND control) {
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // TTF_SUBCLASS lets the tool tip watch the control's own mouse messages; the text is empty until
  // SetToolTipText.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void SetToolTipText(HWND tips, HWND owner, HWND control, const std::string& text) {
  std::wstring w = Wide(text);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  // The pointer into w is valid only for the synchronous SendMessageW below.
  ti.lpszText = w.data();
  SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

RECT ChildRect(HWND child) {
  RECT rc;
  GetWindowRect(child, &rc);
  // Maps both corners from screen coordinates to the parent's client area.
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
  return RECT{Unscale(rc.left), Unscale(rc.top), Unscale(rc.right), Unscale(rc.bottom)};
}

void MoveChild(HWND child, int x, int y, int w, int h) {
  SetWindowPos(child, nullptr, Scale(x), Scale(y), Scale(w), Scale(h),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HBITMAP MakeWizardPicture() {
  // Works in device pixels, unscaled: the disc is inset 8 pixels and the white centre has a radius
  // of 6.
  const int size = 61;
  HBITMAP bmp = MakeWhiteBitmap(size, size);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HBRUSH disc = CreateSolidBrush(RGB(70, 110, 190));
  HPEN edge = CreatePen(PS_SOLID, 1, RGB(30, 50, 110));
  HGDIOBJ oldBrush = SelectObject(dc, disc);
  HGDIOBJ oldPen = SelectObject(dc, edge);
  Ellipse(dc, 8, 8, size - 8, size - 8);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Ellipse(dc, size / 2 - 6, size / 2 - 6, size / 2 + 6, size / 2 + 6);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(edge);
  DeleteObject(disc);
  // Deselected before DeleteDC so that the returned bitmap survives.
  SelectObject(dc, oldBmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bmp;
}

HBITMAP MakeWhiteBitmap(int w, int h) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT rc{0, 0, w, h};
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bmp;
}

void SetImageBitmap(HWND image, HBITMAP bitmap) {
  SendMessageW(image, kImageSetBitmap, 0, reinterpret_cast<LPARAM>(bitmap));
}

namespace {

// Shared by every ShowMessage call; it is empty until SetMessageTitle runs.
std::wstring g_messageTitle;

}  // namespace

void SetMessageTitle(const std::string& title) {
  g_messageTitle = Wide(title);
}

void ShowMessage(HWND owner, const std::string& text, UINT kind) {
  // MB_TASKMODAL disables the thread's top-level windows even when owner is null.
  MessageBoxW(owner, Wide(text).c_str(), g_messageTitle.c_str(), MB_OK | kind | MB_TASKMODAL);
}

}  // namespace qm::win32
