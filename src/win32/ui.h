// Small helpers for building windows out of plain Win32 controls: scaled placement, fonts,
// labels that size themselves, and the two custom controls the windows use (a panel with a
// centred caption and a raised edge, and a picture that stretches its bitmap).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "catalogue/details.h"

namespace qm::win32 {

// Layout is designed at 96 dots per inch; every position goes through Scale, which follows the
// screen's DPI unless FitScaling had to lower it.
void InitScaling();
int Scale(int designPixels);
int Unscale(int devicePixels);
// Lowers the scale, when needed, to the largest one at which a window with this client size (in
// design pixels), style and extended style fits the work area of the monitor at `where`. Windows
// made afterwards keep their proportions at the lower scale.
void FitScaling(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, POINT where);
// The work area (the screen less task bars) of the monitor at `where`.
RECT WorkAreaAt(POINT where);
// Moves a window rectangle (screen pixels) the least distance that puts it inside `area`; a
// rectangle larger than the area keeps its top left corner in the area.
RECT KeepInside(RECT window, const RECT& area);
// A separator line (an etched static) at a design position: always two screen pixels high, the
// height its etched look is drawn for.
void PlaceSeparator(HWND line, int x, int y, int width);

HFONT MakeFont(const wchar_t* face, int pixelHeight, bool bold = false, bool italic = false);
// A font of the same face and weight as `font`, `points` points high.
HFONT FontWithPointSize(HFONT font, int points);
int FontPointSize(HFONT font);

void RegisterControlClasses(HINSTANCE instance);

// Registers a window class of this program once; later calls with the same name do nothing.
// The background is the dialog colour unless another brush is given.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc, LPCWSTR cursor = IDC_ARROW,
                         HICON icon = nullptr, HBRUSH background = nullptr);

// Runs a modal loop for `dialog`: `owner` (may be null) is disabled until `finished` says so. Every
// message goes first to `filter` (when given; true means it took the message), then to the
// dialog manager (Tab, arrow keys, mnemonics), then to its window. The owner is enabled again
// before the function returns. A WM_QUIT met on the way ends the loop and is posted again for
// the main loop; the result is false then.
bool RunModalLoop(HWND dialog, HWND owner, const std::function<bool()>& finished,
                  const std::function<bool(const MSG&)>& filter = {});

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

// TPanel style: the caption is drawn greyed, as for a disabled control.
inline constexpr DWORD kPanelGrayCaption = 0x0001;
// TImage with SS_NOTIFY reports clicks to its parent as STN_CLICKED.

// TImage: set the bitmap it shows (the control takes ownership); nullptr shows white.
void SetImageBitmap(HWND image, HBITMAP bitmap);
// The banner of the windows: the small picture at its right, a disc drawn in the windows'
// colours, and a white bitmap of the given size in device pixels.
HBITMAP MakeWizardPicture();
HBITMAP MakeWhiteBitmap(int w, int h);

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

// The user's thousands and decimal separators.
catalogue::NumberFormat UserNumberFormat();

// Message boxes carry the application title.
void SetMessageTitle(const std::string& title);
// Shows a modal message box; kind is MB_ICONERROR or MB_ICONINFORMATION.
void ShowMessage(HWND owner, const std::string& text, UINT kind);

}  // namespace qm::win32
