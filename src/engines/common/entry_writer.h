// Writes the files of archive entries, the same way for every engine: the data go to a new
// temporary file beside the target, and only a file whose data passed every check is moved
// to the target's name. Whatever happens in between (a cancel, a damaged entry, a full disk),
// no half-written file is ever left under an entry's real name, and the temporary file is
// removed.
//
// One writer serves a whole extraction run (it remembers the folders it has made):
//   EntryWriter w(ReadOnlyFiles::kReplace);
//   w.SetDestination(folder);          // folders under it are checked for links, once each
//   if (!w.Begin(target)) -> w.failure(), w.reason()
//   while (data) if (!w.Write(p, n)) -> stop decoding, w.Discard()
//   checks failed -> w.Discard();   checks passed -> w.Commit(meta)
//
// Commit is two steps, which a caller may also take apart (to finish files on several threads
// and put them in place in the package's order): Seal gives the file its time and attributes,
// still under its temporary name; Place moves it to the target's name. Where the system renames
// open files (Windows) the file stays open in between, and Place closes it after the rename;
// elsewhere Seal closes it.
//
// The steps where the file system changes, each in one place: Folders::Make (a folder is
// made), EntryWriter::Place (a finished file takes its name; the branch where something is
// already there replaces it), EntryWriter::Discard and ~SealedFile (a temporary file goes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engines/common/file_time.h"

namespace qm::engines {

namespace file_os {
struct OsError;
}

// Why an entry could not be written.
enum class WriteFailure {
  kNone,
  kFolder,    // its folder cannot be made, or a folder (or a link) of its name is in the way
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

// Whether a read-only file is at `path` (not following a link).
bool IsReadOnlyFile(const std::filesystem::path& path);

// Whether a symbolic link or a junction is at `path`; on Windows also what Wine shows for a
// symbolic link of the file system beneath it.
bool IsLink(const std::filesystem::path& path);

// The folders of one extraction run: made once each, and, under the run's destination, each
// folder that was there already checked once for being a link or junction, through which an
// entry could be written outside the destination. Shared by the writers of a run; safe to use
// from several threads.
class Folders {
 public:
  // `destination` empty: no folder is checked for links (the caller resolved its targets
  // with ResolveUnder).
  explicit Folders(std::filesystem::path destination = {});

  const std::filesystem::path& destination() const { return destination_; }
  // Makes `folder` and the folders above it that are missing. False with the reason when one
  // cannot be made, when a file is in its place, or when one under the destination is a link
  // (then `link` is set too). `observer` hears of each folder before it is made.
  bool Make(const std::filesystem::path& folder, std::string* why, bool* link = nullptr,
            WriteObserver* observer = nullptr);
  // Forgets what it knows: after a link was made, or folders were removed.
  void Forget();

 private:
  bool Known(const std::filesystem::path& folder) const;

  std::filesystem::path destination_;
  mutable std::mutex mutex_;
  std::unordered_set<std::filesystem::path::string_type> known_;  // exist, and are no links
};

// A finished file under its temporary name, waiting to be put in place. Removed when it goes
// away unplaced.
class SealedFile {
 public:
  SealedFile() = default;
  ~SealedFile();
  SealedFile(SealedFile&& other) noexcept;
  SealedFile& operator=(SealedFile&& other) noexcept;
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  bool empty() const { return temp_.empty(); }

 private:
  friend class EntryWriter;
  void Drop();

  std::filesystem::path temp_;
  std::filesystem::path target_;
  intptr_t file_ = -1;  // still open, to be renamed through
};

class EntryWriter {
 public:
  explicit EntryWriter(ReadOnlyFiles readOnly = ReadOnlyFiles::kReplace,
                       std::shared_ptr<Folders> folders = nullptr);
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  void SetReadOnlyFiles(ReadOnlyFiles policy) { readOnly_ = policy; }
  ReadOnlyFiles readOnlyFiles() const { return readOnly_; }
  // Told of every folder, file and replacement before it is made; nullptr for none.
  void SetObserver(WriteObserver* observer) { observer_ = observer; }
  WriteObserver* observer() const { return observer_; }
  // The run's destination: the folders the writer makes or finds under it are checked for
  // links once each (see Folders). Starts a new set of folders when it changes.
  void SetDestination(const std::filesystem::path& destination);
  // The folders of the run, to share with the writers of other threads.
  const std::shared_ptr<Folders>& folders() const { return folders_; }

  // Starts an entry that is to become `target`: makes its folders and creates the temporary
  // file. False, with failure() and reason() set, when it cannot.
  bool Begin(const std::filesystem::path& target);
  // Appends data; false (with the failure set) when the system refuses them. The entry is
  // then to be discarded.
  bool Write(const void* data, size_t size);
  // Ends the entry whose data passed their checks: Seal, then Place. False, with the
  // temporary file removed, when any step fails.
  bool Commit(const EntryMeta& meta = {});
  // Writes what is buffered and applies `meta` through the open file. Nothing, with the
  // failure set and the temporary file removed, when the data did not all reach it.
  std::optional<SealedFile> Seal(const EntryMeta& meta = {});
  // Moves a sealed file to its target's name, replacing the file there (a read-only one too
  // unless the policy keeps those), and closes it. False, with the failure set and neither the
  // temporary file nor a file of the target's name left, when it cannot.
  bool Place(SealedFile& file);
  // Drops the entry: closes and removes the temporary file. Does nothing when none is open.
  void Discard();
  // Makes the folder of a folder entry (with the folders above it). False with the failure
  // (kFolder) and the reason.
  bool MakeFolder(const std::filesystem::path& folder);

  bool active() const;
  WriteFailure failure() const { return failure_; }
  // With kFolder: the folder is a link or junction under the destination, which no entry may
  // be written through (readers report the entry's name as unsafe).
  bool refusedLink() const { return refusedLink_; }
  // The reason of the last failure, for messages: kDiskFullReason for a full disk.
  const std::string& reason() const { return reason_; }
  // Bytes written to the current entry.
  uint64_t written() const { return written_; }
  const std::filesystem::path& target() const { return target_; }
  // Forgets the folders made so far (they may have been removed since, or a link made).
  void ForgetFolders() { folders_->Forget(); }

 private:
  bool Fail(WriteFailure kind, std::string reason);
  // Closing the file showed that its data did not all reach the disk.
  bool FailClosing(const file_os::OsError& error);
  bool CreateTemporary();
  bool Flush();

  ReadOnlyFiles readOnly_;
  WriteObserver* observer_ = nullptr;
  std::shared_ptr<Folders> folders_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  intptr_t file_;
  std::vector<char> buffer_;
  size_t buffered_ = 0;
  uint64_t written_ = 0;
  WriteFailure failure_ = WriteFailure::kNone;
  bool refusedLink_ = false;
  std::string reason_;
};

}  // namespace qm::engines
