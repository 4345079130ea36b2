// A modal one-line input box with OK and Cancel.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace qm::win32 {

// Returns the text entered, or nothing when the box was cancelled. With `masked` the typed
// characters are hidden.
std::optional<std::string> InputBox(HWND owner, const std::string& caption,
                                    const std::string& prompt, const std::string& initial,
                                    bool masked);

}  // namespace qm::win32
