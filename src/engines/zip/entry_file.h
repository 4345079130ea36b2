// One ZIP entry decoded into its file through the shared entry writer: the data are checked
// while they are written, and the file takes its name only when every check passed. The ZIP
// engine's extraction and the package reader both write entries this way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engines/common/entry_writer.h"
#include "engines/zip/zip_archive.h"

namespace qm::engines::zip {

struct EntryFileResult {
  EntryError decode = EntryError::kNone;  // kAborted after a write failure or a stop
  std::string detail;                     // the decoder's explanation
  WriteFailure write = WriteFailure::kNone;
  std::string writeReason;  // the writer's reason (kDiskFullReason for a full disk)

  bool ok() const { return decode == EntryError::kNone && write == WriteFailure::kNone; }
};

// Writes entry `index` of `archive` to `target`. `afterBlock(n)` runs after every block of
// n bytes is written; false from it stops the entry (kAborted), leaving nothing behind.
EntryFileResult WriteEntryFile(ZipArchive& archive, size_t index,
                               const std::vector<std::string>& passwords,
                               const std::filesystem::path& target, EntryWriter& writer,
                               const std::function<bool(size_t)>& afterBlock);

}  // namespace qm::engines::zip
