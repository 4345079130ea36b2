// What Setup.exe does first, with a window or without: an installation whose process ended
// before it completed (power loss, task manager) is undone.
#pragma once

#include <string>
#include <vector>

namespace qm::win32 {

// Undoes the current user's unfinished installations; what the user is told of each.
std::vector<std::string> UndoUnfinishedInstallations();

}  // namespace qm::win32
