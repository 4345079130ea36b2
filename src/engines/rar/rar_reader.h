// The RAR reader behind the package contract (engines/package.h): the built-in reader, or any
// other RarBackend such as the adapter over an external unrar.dll.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engines/package.h"
#include "engines/rar/rar_backend.h"

namespace qm::engines {

// Over the built-in reader (rar::Archive).
std::unique_ptr<PackageReader> MakeRarReader();

// Over the backends `makeBackend` makes, one for every pass over the package; `name` is what
// the reader's Name() tells.
std::unique_ptr<PackageReader> MakeRarReader(
    std::function<std::unique_ptr<rar::RarBackend>()> makeBackend, std::string name);

// Whether the file at `path` starts with a RAR signature.
bool IsRarPackage(const std::string& path);

}  // namespace qm::engines
