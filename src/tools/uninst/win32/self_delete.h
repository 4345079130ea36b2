// How the uninstaller removes its own file. A running program's file cannot be deleted, so the
// uninstaller starts a copy of itself from the temporary folder that waits for it to end, then
// deletes the uninstaller and its folder when that is empty. The copy is opened with
// delete-on-close by a handle that only the copy inherits, so the system deletes the copy as it
// ends; should that not happen, it is also marked for deletion at the next restart.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::uninst {

// Starts the helper for `exe` (this program's own file). False when it could not be started;
// the file is then marked for deletion at the next restart instead.
bool ScheduleSelfDelete(const std::wstring& exe);

// The helper's side: when the arguments are the helper's, does its work and returns the exit
// code; otherwise std::nullopt.
std::optional<int> RunSelfDeleteHelper(const std::vector<std::wstring>& args);

}  // namespace qm::uninst
