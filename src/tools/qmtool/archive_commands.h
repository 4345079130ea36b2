#pragma once

#include <string>
#include <vector>

namespace qm::tool {

// qmtool list ARCHIVE | test [--password P] ARCHIVE | extract [--password P] ARCHIVE DESTDIR
int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace qm::tool
