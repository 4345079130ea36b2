// What the user is told when a package cannot be read or unpacked: one table from the kind of
// package, the step and the reader's failure to the message.
#pragma once

#include <string>

#include "engines/package.h"

namespace qm::install {

// The step of the installation that failed.
enum class PackageStep {
  kOpen,     // opening the package
  kHeaders,  // reading its entries' headers (listing, or between entries)
  kEntry,    // unpacking an entry
};

struct FailureSubject {
  std::string package;      // the package's full path
  std::string destination;  // the folder installed into, without a trailing backslash
  std::string title;        // the program's title
};

// The message for `result`, a failure of `step` in a package of `kind`.
std::string FailureText(engines::PackageKind kind, PackageStep step, const engines::Result& result,
                        const FailureSubject& subject);

// The warning when a link entry of the package was left out, `why` the reader's words.
std::string SkippedEntryText(const engines::EntryInfo& entry, const std::string& why);

// The message when no reader for `kind` can be used.
std::string ReaderMissingText(engines::PackageKind kind);

}  // namespace qm::install
