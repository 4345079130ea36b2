#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/package.h"

namespace qm::tool {

// One line about a failure: "NAME: what (the reader's words)", without the name when the
// failure concerns the package as a whole.
std::string FailureText(const engines::Result& result);

// Tests every entry of the package at `path`, read as a package of `kind`; `bytes` gets the
// unpacked size of its files.
engines::Result TestPackage(const std::string& path, engines::PackageKind kind,
                            const std::optional<std::string>& password, uint64_t* bytes);

// qmtool list ARCHIVE | test [--password P] ARCHIVE | extract [--password P] ARCHIVE DESTDIR
int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace qm::tool
