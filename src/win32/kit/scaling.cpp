#include "win32/kit/scaling.h"

namespace qm::win32 {

namespace {

int g_dpi = 96;
// The scale in use, as dots per inch: the screen's unless a window had to be made smaller.
int g_scale = 96;

}  // namespace

void InitScaling() {
  HDC dc = GetDC(nullptr);
  g_dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  if (g_dpi <= 0) g_dpi = 96;
  g_scale = g_dpi;
}

int Scale(int px) {
  return MulDiv(px, g_scale, 96);
}
int Unscale(int px) {
  return MulDiv(px, 96, g_scale);
}
int ScaleDpi() {
  return g_scale;
}

RECT WorkAreaAt(POINT where) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromPoint(where, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcWork;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

void FitScaling(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, POINT where) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const RECT area = WorkAreaAt(where);
  const int width = (area.right - area.left) - (frame.right - frame.left);
  const int height = (area.bottom - area.top) - (frame.bottom - frame.top);
  // The frame follows the screen's DPI; only the client area can shrink.
  while (g_scale > 24 &&
         (MulDiv(clientWidth, g_scale, 96) > width || MulDiv(clientHeight, g_scale, 96) > height))
    --g_scale;
}

RECT KeepInside(RECT w, const RECT& area) {
  int dx = 0, dy = 0;
  if (w.right > area.right) dx = area.right - w.right;
  if (w.left + dx < area.left) dx = area.left - w.left;
  if (w.bottom > area.bottom) dy = area.bottom - w.bottom;
  if (w.top + dy < area.top) dy = area.top - w.top;
  OffsetRect(&w, dx, dy);
  return w;
}

}  // namespace qm::win32
