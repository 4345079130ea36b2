// qmtool's list, test and extract commands for ZIP archives.
#pragma once

#include "engines/tool_backend.h"

namespace qm::engines {

const ToolBackend& ZipToolBackend();

}  // namespace qm::engines
