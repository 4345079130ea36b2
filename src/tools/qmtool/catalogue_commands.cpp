#include "tools/qmtool/catalogue_commands.h"

#include <cstdio>

namespace qm::tool {

int RunCatalogueCommand(const std::string& command, const std::vector<std::string>&) {
  std::fprintf(stderr, "qmtool: %s is not built yet\n", command.c_str());
  return 2;
}

}  // namespace qm::tool
