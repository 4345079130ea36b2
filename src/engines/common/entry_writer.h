// Writes the files of archive entries, the same way for every engine: the data go to a new
// temporary file beside the target, and only a file whose data passed every check is moved
// to the target's name. Whatever happens in between (a cancel, a damaged entry, a full disk),
// no half-written file is ever left under an entry's real name, and the temporary file is
// removed.
//
// One writer serves a whole extraction run (it remembers the folders it has made):
//   EntryWriter w(ReadOnlyFiles::kReplace);
//   if (!w.Begin(target)) -> w.failure(), w.reason()
//   while (data) if (!w.Write(p, n)) -> stop decoding, w.Discard()
//   checks failed -> w.Discard();   checks passed -> w.Commit(meta)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "engines/common/file_time.h"

namespace qm::engines {

// Why an entry could not be written.
enum class WriteFailure {
  kNone,
  kFolder,    // its folder cannot be made, or a folder of its name is in the way
  kCreate,    // the temporary file cannot be created
  kReadOnly,  // a read-only file of its name is in the way and is kept (ReadOnlyFiles::kRefuse)
  kWrite,     // writing failed, for another reason than a full disk
  kDiskFull,  // the disk (or the user's quota) is full
  kReplace,   // the finished file cannot be put in place of the one there
};

// The reason every engine gives for a full disk.
inline constexpr char kDiskFullReason[] = "No space left on device";

// What to do with a read-only file that is in the way.
enum class ReadOnlyFiles {
  kReplace,  // replace it like any other file
  kRefuse,   // keep it: the entry fails with WriteFailure::kReadOnly (a create error)
};

// Told what the writer is about to change on the disk, so that the changes can be recorded
// before they are made and undone later. May be called from every thread that writes. A false
// answer makes the entry fail.
class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  // A missing folder is about to be made (each level, the outermost first).
  virtual bool MakingFolder(const std::filesystem::path& folder) = 0;
  // An entry's file is about to be created for `target`: first under a temporary name beside
  // it (see UnfinishedFileTarget), then under its own.
  virtual bool CreatingFile(const std::filesystem::path& target) = 0;
  // The finished entry is about to replace the file at `target`; the observer may move that
  // file away first.
  virtual bool Replacing(const std::filesystem::path& target) = 0;
};

// For the name of one of the writer's temporary files (a name without folder), the name of the
// file it was written for, or "" when it had a short name of its own; nothing for any other
// name. Such a file outlasts its entry only when the process ends in the middle of it.
std::optional<std::string> UnfinishedFileTarget(const std::string& fileName);

// What is applied to the finished file.
struct EntryMeta {
  std::optional<FileTime> modified;  // dropped when the file system cannot hold it
  bool readOnly = false;             // the Windows read-only attribute
  // Permission bits from a Unix host; when set they are used instead of `readOnly`.
  std::optional<uint32_t> unixMode;
};

// Sets the modification time of `path` (a file or a folder); false when it cannot be set.
bool SetModified(const std::filesystem::path& path, const FileTime& time);
// Applies the time and the attributes of `meta` to `path`, as far as the system allows.
void ApplyMeta(const std::filesystem::path& path, const EntryMeta& meta);

// Whether a read-only file is at `path` (not following a link).
bool IsReadOnlyFile(const std::filesystem::path& path);

class EntryWriter {
 public:
  explicit EntryWriter(ReadOnlyFiles readOnly = ReadOnlyFiles::kReplace) : readOnly_(readOnly) {}
  ~EntryWriter() { Discard(); }
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  void SetReadOnlyFiles(ReadOnlyFiles policy) { readOnly_ = policy; }
  // Told of every folder, file and replacement before it is made; nullptr for none.
  void SetObserver(WriteObserver* observer) { observer_ = observer; }
  ReadOnlyFiles readOnlyFiles() const { return readOnly_; }

  // Starts an entry that is to become `target`: checks what is in the way, makes the folders
  // and creates the temporary file. False, with failure() and reason() set, when it cannot.
  bool Begin(const std::filesystem::path& target);
  // Appends data; false (with the failure set) when the system refuses them. The entry is
  // then to be discarded.
  bool Write(const void* data, size_t size);
  // Ends the entry whose data passed their checks: closes the file, moves it to the target's
  // name (replacing the file there, a read-only one too unless the policy keeps those) and
  // applies `meta`. False, with the temporary file removed, when any step fails.
  bool Commit(const EntryMeta& meta = {});
  // Drops the entry: closes and removes the temporary file. Does nothing when none is open.
  void Discard();

  bool active() const { return file_ != nullptr; }
  WriteFailure failure() const { return failure_; }
  // The reason of the last failure, for messages: kDiskFullReason for a full disk.
  const std::string& reason() const { return reason_; }
  // Bytes written to the current entry.
  uint64_t written() const { return written_; }
  const std::filesystem::path& target() const { return target_; }
  // Forgets the folders made so far (they may have been removed since).
  void ForgetFolders() { folders_.clear(); }

 private:
  bool Fail(WriteFailure kind, std::string reason);
  bool FailFromErrno(int err);
  bool MakeFolderFor(const std::filesystem::path& target);
  bool CreateTemporary();

  ReadOnlyFiles readOnly_;
  WriteObserver* observer_ = nullptr;
  std::set<std::filesystem::path> folders_;  // folders known to exist
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0;
  WriteFailure failure_ = WriteFailure::kNone;
  std::string reason_;
};

}  // namespace qm::engines
