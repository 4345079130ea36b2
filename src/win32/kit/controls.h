// Building windows out of plain Win32 controls, for Setup.exe and Uninst.exe alike: window
// classes and the window procedure of an object, fonts, child controls placed in design
// pixels, labels that size themselves, tool tips, the two custom controls (a panel with a
// centred caption and a raised edge, and a picture that stretches its bitmap), the banner's
// bitmaps and message boxes.
#pragma once

#include <windows.h>

#include <string>

namespace qm::win32 {

// Window classes of the custom controls; RegisterControlClasses registers them.
inline constexpr wchar_t kPanelClass[] = L"TPanel";
inline constexpr wchar_t kImageClass[] = L"TImage";

void RegisterControlClasses(HINSTANCE instance);

// Registers a window class of this program once; later calls with the same name do nothing.
// The background is the dialog colour unless another brush is given.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc, LPCWSTR cursor = IDC_ARROW,
                         HICON icon = nullptr, HBRUSH background = nullptr);

// The window procedure of windows that belong to an object of class T, which is passed as the
// creation parameter. T gets its `hwnd_` set on WM_NCCREATE and its `Handle(msg, wp, lp)`
// called for every message from then on; it declares `friend struct WindowObject<T>;`.
template <typename T>
struct WindowObject {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* created = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
      created->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->Handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
  }
};

HFONT MakeFont(const wchar_t* face, int pixelHeight, bool bold = false, bool italic = false);
// A font of the same face and weight as `font`, `points` points high.
HFONT FontWithPointSize(HFONT font, int points);
int FontPointSize(HFONT font);

HWND CreateChild(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w,
                 int h, HWND parent, int id, HFONT font, DWORD exStyle = 0);

void SetText(HWND hwnd, const std::string& utf8);
// Width and height a label needs for its text in its font (lines split at CR LF); with a
// `wrapWidth` (screen pixels), lines are broken between words to stay within it.
SIZE MeasureLabel(HWND label, int wrapWidth = 0);
// Width of a single line of text in a control's font, in screen pixels.
int TextWidth(HWND control, const std::string& utf8);
void AutoSizeLabel(HWND label);

// Registers `control` of `owner` with the tool-tip control `tips` (no text yet), and sets the
// text it shows (empty: none).
void AddToolTip(HWND tips, HWND owner, HWND control);
void SetToolTipText(HWND tips, HWND owner, HWND control, const std::string& text);

RECT ChildRect(HWND child);  // in the parent's client coordinates, unscaled to design pixels
void MoveChild(HWND child, int x, int y, int w, int h);  // design pixels
// A separator line (an etched static) at a design position: always two screen pixels high, the
// height its etched look is drawn for.
void PlaceSeparator(HWND line, int x, int y, int width);

// TPanel style: the caption is drawn greyed, as for a disabled control.
inline constexpr DWORD kPanelGrayCaption = 0x0001;
// TImage with SS_NOTIFY reports clicks to its parent as STN_CLICKED.

// TImage: set the bitmap it shows (the control takes ownership); nullptr shows white.
void SetImageBitmap(HWND image, HBITMAP bitmap);
// The banner of the windows: the small picture at its right, a disc drawn in the windows'
// colours, and a white bitmap of the given size in device pixels.
HBITMAP MakeWizardPicture();
HBITMAP MakeWhiteBitmap(int w, int h);

// Message boxes carry the application title.
void SetMessageTitle(const std::string& title);
// Shows a modal message box; kind is MB_ICONERROR or MB_ICONINFORMATION.
void ShowMessage(HWND owner, const std::string& text, UINT kind);

}  // namespace qm::win32
