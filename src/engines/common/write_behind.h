// Writes the entries of a package on a thread of its own, in the package's order, while the
// caller decodes the entries after them: making a file, writing it and putting it in place
// never holds up the decoder.
//
// The caller hands over each entry in turn, with its number in the package:
//   WriteBehind w(ReadOnlyFiles::kReplace, observer, destination);
//   w.BeginFile(n, target); while (data) if (!w.Write(p, size)) -> stop decoding;
//   data checked -> w.Commit(meta); else -> w.Discard();
//   a folder entry: w.MakeFolder(n, folder, time); an entry with nothing to write: w.Pass(n)
//   at the end: if (!w.Finish()) -> w.failed()
// Every guarantee of the entry writer holds; what changes is when the caller hears of a
// failure: not at the call for the entry, but at a later call (Write returns false, failed()
// is set) or at Finish. The entries after a failed one are not written, and their temporary
// files are removed. Done() tells how far the entries are finished, so the caller can say
// that an entry is done only once its file is in place.
//
// Memory is bounded: the caller waits while more than kMaxQueuedBytes of data, or more than
// kMaxQueuedEntries entries, are waiting to be written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engines/common/entry_writer.h"

namespace qm::engines {

class WriteBehind {
 public:
  static constexpr size_t kMaxQueuedBytes = 16u << 20;
  static constexpr size_t kMaxQueuedEntries = 256;

  // The failure that stopped the writing, and the entry it belongs to.
  struct Failure {
    size_t entry = 0;
    WriteFailure kind = WriteFailure::kNone;
    std::string reason;
    bool refusedLink = false;  // see EntryWriter::refusedLink
  };

  WriteBehind(ReadOnlyFiles readOnly, WriteObserver* observer,
              const std::filesystem::path& destination);
  // Stops: an entry not committed is dropped; the ones committed before it are written.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Entry `entry` is a file that is to become `target`.
  void BeginFile(size_t entry, const std::filesystem::path& target);
  // The file's next data; false once writing has failed (for this entry or an earlier one).
  bool Write(const void* data, size_t size);
  // The file's data are complete and checked: it is given `meta` and put in place.
  void Commit(const EntryMeta& meta);
  // The file is dropped; nothing of it stays.
  void Discard();
  // Entry `entry` is a folder: made (with the folders above it) and given `modified`.
  void MakeFolder(size_t entry, const std::filesystem::path& folder,
                  std::optional<FileTime> modified);
  // Entry `entry` writes nothing; it is done once the entries before it are.
  void Pass(size_t entry);

  // Waits until everything handed over is written; false when writing failed.
  bool Finish();
  // Writes what was committed and drops the rest (the entry begun and not committed).
  void Stop();

  // The entries before this number are done (in place, made or passed).
  size_t Done() const;
  std::optional<Failure> failed() const;

 private:
  enum class Step { kBegin, kData, kCommit, kDiscard, kFolder, kPass, kEnd };
  struct Item {
    Step step = Step::kPass;
    size_t entry = 0;
    std::filesystem::path path{};
    std::vector<char> data{};
    EntryMeta meta{};
  };

  void Push(Item item);
  void Run();
  // On the writing thread: one step; false when it failed.
  bool Apply(Item& item);

  EntryWriter writer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  size_t queuedBytes_ = 0;
  size_t queuedEntries_ = 0;
  size_t done_ = 0;
  size_t current_ = 0;  // the entry of the file begun last (writing thread)
  std::optional<Failure> failure_;
  bool stopping_ = false;
  bool idle_ = true;
  bool fileOpen_ = false;  // the caller's side: a file was begun and not yet ended
  std::thread thread_;
};

}  // namespace qm::engines
