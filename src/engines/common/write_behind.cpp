#include "engines/common/write_behind.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qm::engines {

namespace {

// Small blocks of one file are joined up to this size, so the queue holds few items.
constexpr size_t kJoinBytes = 1u << 20;

}  // namespace

WriteBehind::WriteBehind(ReadOnlyFiles readOnly, WriteObserver* observer,
                         const std::filesystem::path& destination, AfterFailure afterFailure)
    : writer_(readOnly), afterFailure_(afterFailure) {
  writer_.SetObserver(observer);
  writer_.SetDestination(destination);
  thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
  Stop(true);
}

void WriteBehind::Push(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (Stopped() || stopping_) return;
  // While the writing waits for GoOn the caller does not wait for room: it is to hear of the
  // failure at its next look.
  if (item.step == Step::kData) {
    changed_.wait(lock, [&] {
      return Stopped() || paused_ || queuedBytes_ == 0 ||
             queuedBytes_ + item.data.size() <= kMaxQueuedBytes;
    });
    if (Stopped()) return;
    queuedBytes_ += item.data.size();
  } else if (item.step == Step::kBegin || item.step == Step::kFolder) {
    changed_.wait(lock, [&] { return Stopped() || paused_ || queuedEntries_ < kMaxQueuedEntries; });
    if (Stopped()) return;
    ++queuedEntries_;
  }
  idle_ = false;
  queue_.push_back(std::move(item));
  changed_.notify_all();
}

void WriteBehind::BeginFile(size_t entry, const std::filesystem::path& target) {
  if (fileOpen_) Discard();
  fileOpen_ = true;
  Push(Item{.step = Step::kBegin, .entry = entry, .path = target});
}

bool WriteBehind::Write(const void* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Stopped()) return false;
    if (size == 0) return true;
    if (!queue_.empty() && queue_.back().step == Step::kData &&
        queue_.back().data.size() + size <= kJoinBytes && queuedBytes_ + size <= kMaxQueuedBytes) {
      std::vector<char>& last = queue_.back().data;
      const size_t at = last.size();
      last.resize(at + size);
      std::memcpy(last.data() + at, data, size);
      queuedBytes_ += size;
      return true;
    }
  }
  const char* p = static_cast<const char*>(data);
  Push(Item{.step = Step::kData, .data = std::vector<char>(p, p + size)});
  std::lock_guard<std::mutex> lock(mutex_);
  return !Stopped();
}

void WriteBehind::Commit(const EntryMeta& meta) {
  if (!std::exchange(fileOpen_, false)) return;
  Push(Item{.step = Step::kCommit, .meta = meta});
}

void WriteBehind::Discard() {
  if (!std::exchange(fileOpen_, false)) return;
  Push(Item{.step = Step::kDiscard});
}

void WriteBehind::MakeFolder(size_t entry, const std::filesystem::path& folder,
                             std::optional<FileTime> modified) {
  if (fileOpen_) Discard();
  Item item{.step = Step::kFolder, .entry = entry, .path = folder};
  item.meta.modified = modified;
  Push(std::move(item));
}

void WriteBehind::GoOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = false;
  changed_.notify_all();
}

bool WriteBehind::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return idle_ || paused_; });
  return !paused_;
}

void WriteBehind::Stop(bool committed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      if (committed) {
        // The entry begun last and not committed goes, with the data queued for it.
        while (!queue_.empty() &&
               (queue_.back().step == Step::kData || queue_.back().step == Step::kBegin)) {
          if (queue_.back().step == Step::kData) queuedBytes_ -= queue_.back().data.size();
          if (queue_.back().step == Step::kBegin) --queuedEntries_;
          queue_.pop_back();
        }
      } else {
        queue_.clear();
        queuedBytes_ = queuedEntries_ = 0;
      }
      stopping_ = true;
      paused_ = false;
      fileOpen_ = false;
      // The thread drops a file still being written as it ends.
      queue_.push_back(Item{.step = Step::kEnd});
      idle_ = false;
      changed_.notify_all();
    }
  }
  if (thread_.joinable()) thread_.join();
}

std::vector<WriteBehind::Outcome> WriteBehind::TakeFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(finished_, {});
}

std::optional<WriteBehind::Outcome> WriteBehind::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

bool WriteBehind::Apply(Item& item) {
  switch (item.step) {
    case Step::kBegin:
      current_ = item.entry;
      currentFailed_ = false;
      return writer_.Begin(item.path);
    case Step::kData:
      return currentFailed_ || !writer_.active() ||
             writer_.Write(item.data.data(), item.data.size());
    case Step::kCommit:
      return currentFailed_ || writer_.Commit(item.meta);
    case Step::kDiscard:
      writer_.Discard();
      return true;
    case Step::kFolder:
      current_ = item.entry;
      currentFailed_ = false;
      if (!writer_.MakeFolder(item.path)) return false;
      if (item.meta.modified) SetModified(item.path, *item.meta.modified);
      return true;
    case Step::kEnd:
      return true;
  }
  return true;
}

void WriteBehind::Run() {
  for (;;) {
    Item item;
    bool skip;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() && !paused_; });
      item = std::move(queue_.front());
      queue_.pop_front();
      skip = Stopped();
    }
    if (item.step == Step::kEnd) {
      writer_.Discard();
      std::lock_guard<std::mutex> lock(mutex_);
      idle_ = true;
      changed_.notify_all();
      return;
    }
    // After a failure that stops the writing nothing more is written, and no temporary file
    // stays.
    const bool wasFailed = currentFailed_;
    const bool ok = skip ? (writer_.Discard(), true) : Apply(item);
    std::optional<Outcome> outcome;
    if (!ok) {
      outcome = Outcome{current_, writer_.failure(), writer_.reason(), writer_.refusedLink()};
      if (outcome->kind == WriteFailure::kNone) outcome->kind = WriteFailure::kWrite;
      currentFailed_ = true;
      writer_.Discard();
    } else if (!skip &&
               ((item.step == Step::kCommit && !wasFailed) || item.step == Step::kFolder)) {
      outcome = Outcome{current_};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (outcome) {
      finished_.push_back(*outcome);
      if (!outcome->ok() && !failure_) failure_ = outcome;
      if (!outcome->ok() && afterFailure_ == kGoOn) paused_ = true;
    }
    switch (item.step) {
      case Step::kData:
        queuedBytes_ -= std::min(queuedBytes_, item.data.size());  // none after Stop(false)
        break;
      case Step::kCommit:
      case Step::kDiscard:
      case Step::kFolder:
        if (queuedEntries_ > 0) --queuedEntries_;
        break;
      default:
        break;
    }
    if (queue_.empty()) idle_ = true;
    changed_.notify_all();
  }
}

}  // namespace qm::engines
