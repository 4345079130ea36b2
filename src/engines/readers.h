// The package readers a program works with, one per kind, and how a file's kind is told.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engines/package.h"

namespace qm::engines {

struct PackageReaders {
  // nullptr where a kind cannot be read.
  std::unique_ptr<PackageReader> zip, rar, ace;

  PackageReader* For(PackageKind kind) const;
};

// The built-in readers of every kind.
PackageReaders BuiltinReaders();

// The kind of package a file is, judged by its content; nothing when it is none of them (or
// cannot be read).
std::optional<PackageKind> RecognisePackage(const std::string& path);

}  // namespace qm::engines
