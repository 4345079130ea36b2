// Layout of both programs' windows is designed at 96 dots per inch; every position goes through
// Scale, which follows the screen's DPI unless FitScaling had to lower it.
#pragma once

#include <windows.h>

namespace qm::win32 {

void InitScaling();
int Scale(int designPixels);
int Unscale(int devicePixels);
// The scale in use, as dots per inch.
int ScaleDpi();
// Lowers the scale, when needed, to the largest one at which a window with this client size (in
// design pixels), style and extended style fits the work area of the monitor at `where`. Windows
// made afterwards keep their proportions at the lower scale.
void FitScaling(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, POINT where);
// The work area (the screen less task bars) of the monitor at `where`.
RECT WorkAreaAt(POINT where);
// Moves a window rectangle (screen pixels) the least distance that puts it inside `area`; a
// rectangle larger than the area keeps its top left corner in the area.
RECT KeepInside(RECT window, const RECT& area);

}  // namespace qm::win32
