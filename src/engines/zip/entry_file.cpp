#include "engines/zip/entry_file.h"

namespace qm::engines::zip {

EntryFileResult WriteEntryFile(ZipArchive& archive, size_t index,
                               const std::vector<std::string>& passwords,
                               const std::filesystem::path& target, EntryWriter& writer,
                               const std::function<bool(size_t)>& afterBlock) {
  EntryFileResult r;
  auto writeFailed = [&]() {
    r.write = writer.failure();
    r.writeReason = writer.reason();
    return r;
  };
  if (!writer.Begin(target)) return writeFailed();
  r.decode = archive.Decode(
      index, passwords,
      [&](const uint8_t* data, size_t n) { return writer.Write(data, n) && afterBlock(n); },
      &r.detail);
  if (writer.failure() != WriteFailure::kNone) return writeFailed();
  if (r.decode != EntryError::kNone) {
    writer.Discard();
    return r;
  }
  EntryMeta meta;
  meta.modified = ModifiedTime(archive.entries()[index]);
  if (!writer.Commit(meta)) return writeFailed();
  return r;
}

}  // namespace qm::engines::zip
