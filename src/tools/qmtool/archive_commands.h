#pragma once

#include <string>
#include <vector>

#include "engines/tool_backend.h"

namespace qm::tool {

// The archive engines qmtool was built with.
std::vector<const engines::ToolBackend*> ToolBackends();

// qmtool list ARCHIVE | test [--password P] ARCHIVE | extract [--password P] ARCHIVE DESTDIR
int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace qm::tool
