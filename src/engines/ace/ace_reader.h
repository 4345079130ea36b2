// The ACE reader behind the package contract (engines/package.h), over an ACE library: the
// built-in reader or the adapter over an external UnAceV2.dll. The reader registers its own
// callbacks with the library and turns what they report into events and one Result.
#pragma once

#include <memory>
#include <string>

#include "engines/ace/ace_library.h"
#include "engines/package.h"

namespace qm::engines {

std::unique_ptr<PackageReader> MakeAceReader(std::unique_ptr<ace::AceLibrary> library);

// Whether the file at `path` holds an ACE main header (possibly after a program in front).
bool IsAcePackage(const std::string& path);

}  // namespace qm::engines
