// qmtool's list, test and extract commands for RAR archives.
#pragma once

#include "engines/tool_backend.h"

namespace qm::engines {

const ToolBackend& RarToolBackend();

}  // namespace qm::engines
