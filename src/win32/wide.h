// The UTF-8 / UTF-16 conversions live in the Win32 kit.
#pragma once

#include "win32/kit/wide.h"
