// The built-in ZIP reader behind the package contract (engines/package.h).
#pragma once

#include <memory>

#include "engines/package.h"

namespace qm::engines {

std::unique_ptr<PackageReader> MakeZipReader();

// Whether the file at `path` is a ZIP archive, judged by its content: a ZIP signature at its
// start, or a readable central directory behind other data (a self-extracting program).
bool IsZipPackage(const std::string& path);

}  // namespace qm::engines
