// What Setup.exe's windows build on: the Win32 kit (scaling, controls, fonts, message loops),
// and the user's number format for the sizes they show.
#pragma once

#include <windows.h>

#include "catalogue/details.h"
#include "win32/kit/controls.h"
#include "win32/kit/message_loop.h"
#include "win32/kit/scaling.h"

namespace qm::win32 {

// The user's thousands and decimal separators.
catalogue::NumberFormat UserNumberFormat();

}  // namespace qm::win32
