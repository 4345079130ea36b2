// qmtool's list, test and extract commands for ACE archives, through the built-in reader.
#pragma once

#include "engines/tool_backend.h"

namespace qm::engines {

const ToolBackend& AceToolBackend();

}  // namespace qm::engines
