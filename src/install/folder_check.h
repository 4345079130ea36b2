// Folders no program may be installed into, whatever names them: an uninstaller there would
// refuse to run, and the program's files would mix with the system's.
#pragma once

#include <optional>
#include <string>

#include "platform/services.h"

namespace qm::install {

// Why `folder` (a full path) cannot take an installation: it is the root of a drive or of a
// network share, or it is the Windows or the system folder or lies inside one of them. Nothing
// when it can.
std::optional<std::string> UnusableFolder(const std::string& folder, platform::SystemInfo& system);

}  // namespace qm::install
