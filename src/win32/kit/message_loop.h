// The message loops of both programs. Keyboard input passes through them before it reaches a
// window, so this is where a window's dialog keys (Tab, Enter, Escape, shortcuts) are handled:
// see keyboard.h for the handling itself.
#pragma once

#include <windows.h>

#include <functional>

namespace qm::win32 {

// The program's main loop: runs until WM_QUIT and returns its exit code. Every message goes
// first to `preTranslate` (when given; true means it took the message), then to the dialog keys
// of the windows that use them (keyboard.h), then to its window.
int RunMessageLoop(const std::function<bool(MSG&)>& preTranslate = {});

// Runs a modal loop for `dialog`: `owner` (may be null) is disabled until `finished` says so. Every
// message goes first to `filter` (when given; true means it took the message), then to the
// dialog keys of the windows that use them, or the system's dialog manager for a `dialog` that
// does not (Tab, arrow keys, mnemonics), then to its window. The owner is enabled again
// before the function returns. A WM_QUIT met on the way ends the loop and is posted again for
// the main loop; the result is false then.
bool RunModalLoop(HWND dialog, HWND owner, const std::function<bool()>& finished,
                  const std::function<bool(const MSG&)>& filter = {});

}  // namespace qm::win32
