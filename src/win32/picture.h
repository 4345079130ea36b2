// Pictures for the screenshot area: JPEG, GIF, PNG and BMP decoded with the Windows Imaging
// Component into a bitmap the picture control can show.
#pragma once

#include <windows.h>

#include <string_view>

namespace qm::win32 {

// Decodes the first frame of an encoded picture. Transparent parts are laid over `background`
// (the panel's colour for pictures shown with transparency, white for opaque ones). Returns
// nullptr when the data is not a picture WIC can read.
HBITMAP DecodePicture(std::string_view data, COLORREF background);

}  // namespace qm::win32
