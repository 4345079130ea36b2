#pragma once

#include <string>
#include <vector>

namespace qm::tool {

// qmtool dump [--password P] FILE | encrypt --password P IN OUT | decrypt --password P IN OUT
int RunCatalogueCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace qm::tool
