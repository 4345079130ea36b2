#include "engines/common/write_behind.h"

#include <cstring>
#include <utility>

namespace qm::engines {

namespace {

// Small blocks of one file are joined up to this size, so the queue holds few items.
constexpr size_t kJoinBytes = 1u << 20;

}  // namespace

WriteBehind::WriteBehind(ReadOnlyFiles readOnly, WriteObserver* observer,
                         const std::filesystem::path& destination)
    : writer_(readOnly) {
  writer_.SetObserver(observer);
  writer_.SetDestination(destination);
  thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
  Stop();
}

void WriteBehind::Push(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure_ || stopping_) return;
  const bool opensEntry =
      item.step == Step::kBegin || item.step == Step::kFolder || item.step == Step::kPass;
  if (item.step == Step::kData) {
    changed_.wait(lock, [&] {
      return failure_ || queuedBytes_ == 0 || queuedBytes_ + item.data.size() <= kMaxQueuedBytes;
    });
    if (failure_) return;
    queuedBytes_ += item.data.size();
  } else if (opensEntry) {
    changed_.wait(lock, [&] { return failure_ || queuedEntries_ < kMaxQueuedEntries; });
    if (failure_) return;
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
    if (failure_) return false;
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
  return !failure_;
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
  Item item{.step = Step::kFolder, .entry = entry, .path = folder};
  item.meta.modified = modified;
  Push(std::move(item));
}

void WriteBehind::Pass(size_t entry) {
  Push(Item{.step = Step::kPass, .entry = entry});
}

bool WriteBehind::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return idle_; });
  return !failure_;
}

void WriteBehind::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    // The entry begun last and not committed goes, with the data queued for it.
    while (!queue_.empty()) {
      const Step step = queue_.back().step;
      if (step == Step::kCommit || step == Step::kDiscard || step == Step::kFolder ||
          step == Step::kPass)
        break;
      if (step == Step::kData) queuedBytes_ -= queue_.back().data.size();
      if (step == Step::kBegin) --queuedEntries_;
      queue_.pop_back();
    }
    stopping_ = true;
    fileOpen_ = false;
    queue_.push_back(Item{.step = Step::kEnd});
    idle_ = false;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

size_t WriteBehind::Done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

std::optional<WriteBehind::Failure> WriteBehind::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

bool WriteBehind::Apply(Item& item) {
  switch (item.step) {
    case Step::kBegin:
      current_ = item.entry;
      return writer_.Begin(item.path);
    case Step::kData:
      return !writer_.active() || writer_.Write(item.data.data(), item.data.size());
    case Step::kCommit:
      return !writer_.active() || writer_.Commit(item.meta);
    case Step::kDiscard:
      writer_.Discard();
      return true;
    case Step::kFolder:
      current_ = item.entry;
      if (!writer_.MakeFolder(item.path)) return false;
      if (item.meta.modified) SetModified(item.path, *item.meta.modified);
      return true;
    case Step::kPass:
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
      changed_.wait(lock, [&] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
      skip = failure_.has_value();
    }
    if (item.step == Step::kEnd) {
      // A file still being written is dropped.
      writer_.Discard();
      std::lock_guard<std::mutex> lock(mutex_);
      idle_ = true;
      changed_.notify_all();
      return;
    }
    // After a failure nothing more is written, and no temporary file stays.
    const bool ok = skip ? (writer_.Discard(), true) : Apply(item);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok && !failure_) {
      failure_ = Failure{current_, writer_.failure(), writer_.reason(), writer_.refusedLink()};
      writer_.Discard();
    }
    switch (item.step) {
      case Step::kData:
        queuedBytes_ -= item.data.size();
        break;
      case Step::kCommit:
        if (ok && !failure_) done_ = current_ + 1;
        --queuedEntries_;
        break;
      case Step::kFolder:
      case Step::kPass:
        if (ok && !failure_) done_ = item.entry + 1;
        --queuedEntries_;
        break;
      case Step::kDiscard:
        --queuedEntries_;
        break;
      default:
        break;
    }
    if (queue_.empty()) idle_ = true;
    changed_.notify_all();
  }
}

}  // namespace qm::engines
