// Writes the entries of a package on a thread of its own, in the package's order, while the
// caller decodes the entries after them: making a file, writing it and putting it in place
// never holds up the decoder.
//
// The caller hands over each entry in turn, with its number in the package:
//   WriteBehind w(ReadOnlyFiles::kReplace, observer, destination, WriteBehind::kStop);
//   w.BeginFile(n, target); while (data) if (!w.Write(p, size)) -> stop decoding;
//   data checked -> w.Commit(meta); else -> w.Discard();
//   a folder entry: w.MakeFolder(n, folder, time)
//   now and then, and at the end after w.Finish(): w.TakeFinished()
// Every guarantee of the entry writer holds; what changes is when the caller hears of a
// failure: not at the call for the entry, but later, from TakeFinished (and, when failures
// stop the writing, from Write's false and failed()). An entry is finished when its file or
// folder is in place, or when it failed; so the caller can say that an entry is done only
// once it is in place.
//
// After a failure the writing stops (kStop: the entries after it are not written, and their
// temporary files are removed), or waits until the caller, told of it by TakeFinished, says
// to go on with the next entry (kGoOn, GoOn) or stops; so no entry after a failed one is in
// place before the caller has decided.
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
  // Enough to keep both threads busy; little enough that the caller, waiting for room, still
  // hears of a cancel soon, and that stopping writes what was committed soon.
  static constexpr size_t kMaxQueuedBytes = 4u << 20;
  static constexpr size_t kMaxQueuedEntries = 64;

  enum AfterFailure { kStop, kGoOn };

  // An entry that is finished: in place, or failed (kind, reason).
  struct Outcome {
    size_t entry = 0;
    WriteFailure kind = WriteFailure::kNone;
    std::string reason{};
    bool refusedLink = false;  // see EntryWriter::refusedLink
    bool ok() const { return kind == WriteFailure::kNone; }
  };

  WriteBehind(ReadOnlyFiles readOnly, WriteObserver* observer,
              const std::filesystem::path& destination, AfterFailure afterFailure);
  // Stop(true).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Entry `entry` is a file that is to become `target`.
  void BeginFile(size_t entry, const std::filesystem::path& target);
  // The file's next data. False once writing has stopped at a failure (kStop).
  bool Write(const void* data, size_t size);
  // The file's data are complete and checked: it is given `meta` and put in place.
  void Commit(const EntryMeta& meta);
  // The file is dropped; nothing of it stays. It is not reported as finished.
  void Discard();
  // Entry `entry` is a folder: made (with the folders above it) and given `modified`.
  void MakeFolder(size_t entry, const std::filesystem::path& folder,
                  std::optional<FileTime> modified);

  // After a failure (kGoOn): the writing goes on with the entries after it.
  void GoOn();

  // Waits until everything handed over is written (or dropped after a failure): true; or
  // until the writing waits for GoOn: false.
  bool Finish();
  // Ends the writing. `committed`: the files committed are still written; otherwise what is
  // not yet in place is dropped. The entry begun and not committed is dropped either way.
  void Stop(bool committed);

  // The entries finished since the last call, in the package's order.
  std::vector<Outcome> TakeFinished();
  // The first failure.
  std::optional<Outcome> failed() const;

 private:
  enum class Step { kBegin, kData, kCommit, kDiscard, kFolder, kEnd };
  struct Item {
    Step step = Step::kEnd;
    size_t entry = 0;
    std::filesystem::path path{};
    std::vector<char> data{};
    EntryMeta meta{};
  };

  void Push(Item item);
  void Run();
  // On the writing thread: one step; false when it failed.
  bool Apply(Item& item);
  bool Stopped() const { return failure_ && afterFailure_ == kStop; }

  EntryWriter writer_;
  const AfterFailure afterFailure_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  size_t queuedBytes_ = 0;
  size_t queuedEntries_ = 0;
  std::vector<Outcome> finished_;
  std::optional<Outcome> failure_;
  bool stopping_ = false;
  bool idle_ = true;
  bool paused_ = false;  // kGoOn: a failure waits for GoOn
  // The writing thread's side: the entry in hand, and whether it failed already.
  size_t current_ = 0;
  bool currentFailed_ = false;
  bool fileOpen_ = false;  // the caller's side: a file was begun and not yet ended
  std::thread thread_;
};

}  // namespace qm::engines
