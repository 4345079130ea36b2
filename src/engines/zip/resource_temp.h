// Makes a member of the resource archive available as a file in the temporary folder.
#pragma once

#include <string>
#include <vector>

#include "engines/zip/zip_engine.h"

namespace qm::engines::zip {

// When `resourceFile` is not empty and holds `name`, extracts it with `resourcePassword` into
// `tempDir` (replacing an older copy; failures are not reported). Then processes pending
// messages. When `tempDir` holds a file `name` (also one left by an earlier run), its path is
// added to `tempFileList` and the result is true. Paths are UTF-8.
bool UnpackFromResToTemp(ZipEngine& engine, const std::string& resourceFile,
                         const std::string& resourcePassword, const std::string& tempDir,
                         std::vector<std::string>& tempFileList, const std::string& name);

}  // namespace qm::engines::zip
