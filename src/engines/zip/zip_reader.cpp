#include "engines/zip/zip_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engines/common/link_entries.h"
#include "engines/common/package_support.h"
#include "engines/common/safe_path.h"
#include "engines/zip/entry_file.h"
#include "engines/zip/zip_archive.h"

namespace qm::engines {

namespace {

namespace fs = std::filesystem;
using zip::EntryError;
using zip::ZipArchive;
using zip::ZipEntry;

Failure FailureOf(zip::OpenFailure f) {
  switch (f) {
    case zip::OpenFailure::kNotZip:
      return Failure::kNotAnArchive;
    case zip::OpenFailure::kDamaged:
      return Failure::kDamaged;
    case zip::OpenFailure::kUnsupported:
      return Failure::kUnsupported;
    default:
      return Failure::kCannotOpen;
  }
}

// The kind of a decoding failure. With the traditional cipher a wrong password passes its
// one-byte check now and then, and then shows only as damaged data.
Failure FailureOf(EntryError e, const ZipEntry& entry) {
  const bool traditional = entry.encrypted() && entry.aesStrength == 0;
  switch (e) {
    case EntryError::kUnsupported:
      return Failure::kUnsupported;
    case EntryError::kPasswordRequired:
      return Failure::kPasswordNeeded;
    case EntryError::kWrongPassword:
      return Failure::kWrongPassword;
    case EntryError::kCrc:
    case EntryError::kCorrupt:
      return traditional ? Failure::kWrongPassword : Failure::kDamaged;
    case EntryError::kRead:
      return Failure::kCannotOpen;
    default:
      return Failure::kDamaged;
  }
}

// Longer than any path a system takes: a link's data beyond it are no target.
constexpr size_t kMaxLinkTarget = 32 * 1024;

EntryInfo InfoOf(const ZipEntry& e) {
  EntryInfo info;
  info.name = WithSlashes(e.name);
  // A folder is named without the "/" that marks it in a ZIP archive, as in the other kinds.
  if (e.isDirectory && info.name.size() > 1 && info.name.back() == '/') info.name.pop_back();
  info.size = e.isDirectory ? 0 : e.size;
  info.isDirectory = e.isDirectory;
  info.encrypted = e.encrypted();
  info.modified = zip::ModifiedTime(e);
  if (e.isSymlink) info.link = LinkKind::kSymbolic;
  return info;
}

// Whether a decoding failure is one a new password may mend.
bool PasswordTrouble(EntryError e) {
  return e == EntryError::kPasswordRequired || e == EntryError::kWrongPassword;
}

class ZipPackage;

// Extraction on worker threads, one per core: each worker takes the next entry, decodes it and
// writes it to its temporary file, sealed with its time. The calling thread reports the entries
// in the package's order, with their progress as the workers make it, puts each sealed file in
// place in that order, and polls for a cancel while it waits. So the events, and whatever the
// caller builds from them (an uninstall list, a log), come as from one thread, and a failure
// stops at the first entry that fails in the package's order: the entries before it are in
// place, nothing after it is. The workers stay at most a window of entries ahead, and every
// worker holds one block of data at a time, so memory does not grow with the package.
class ParallelExtraction {
 public:
  ParallelExtraction(ZipPackage& package, const fs::path& destination, ReadOnlyFiles policy,
                     WriteObserver* observer)
      : package_(package),
        destination_(destination),
        folders_(std::make_shared<Folders>(destination)),
        writer_(policy, folders_),
        policy_(policy),
        links_(destination, policy) {
    writer_.SetObserver(observer);
  }
  ~ParallelExtraction() { Stop(); }

  Result Run(ExtractionEvents& events);

 private:
  // What a worker made of one entry.
  struct Slot {
    enum class State { kWaiting, kSealed, kFailed };
    State state = State::kWaiting;
    std::atomic<uint64_t> done{0};  // bytes decoded and written
    SealedFile file;
    zip::EntryFileResult result;
    std::string unsafe;  // why its name (or a folder on its way) was refused
    bool refusedName = false;
  };

  void Work(zip::ZipArchive& archive);
  void Stop();
  // Waits for the worker's result of entry `i`, reporting its progress; false when cancelled.
  bool Await(size_t i, ExtractionEvents& events);

  ZipPackage& package_;
  fs::path destination_;
  std::shared_ptr<Folders> folders_;
  EntryWriter writer_;  // the calling thread's, which puts the files in place
  ReadOnlyFiles policy_;
  LinkEntries links_;  // the package's link entries, made once its files are in place

  std::mutex mutex_;
  // Each side waits on its own: a wake-up costs a system call (under Wine a server round trip
  // or more), so nobody is woken for what concerns the other side.
  std::condition_variable moreWork_;  // the window moved, or the workers are to stop
  std::condition_variable slotDone_;  // a worker finished an entry
  std::unique_ptr<Slot[]> slots_;
  size_t next_ = 0;    // the next entry a worker takes
  size_t window_ = 0;  // the workers take entries below this one
  size_t firstFailed_ = SIZE_MAX;
  std::atomic<bool> stop_{false};
  std::vector<std::string> passwords_;
  std::vector<std::unique_ptr<zip::ZipArchive>> archives_;
  std::vector<std::thread> workers_;
};

class ZipPackage : public Package {
 public:
  explicit ZipPackage(const OpenRequest& request)
      : questions_(QuestionsOf(request)), password_(request.password) {}

  Result Open(const std::string& path) {
    std::string why;
    if (archive_.Open(PathFromUtf8(path), &why)) return {};
    return Failed(FailureOf(archive_.openFailure()), {}, why);
  }

  Result List(std::vector<EntryInfo>& entries) override {
    entries.clear();
    for (const ZipEntry& e : archive_.entries()) entries.push_back(InfoOf(e));
    return {};
  }

  Result Extract(const ExtractOptions& options, ExtractionEvents& events) override {
    Result r = MakeDestination(options.destination);
    if (!r.ok()) return r;
    ParallelExtraction extraction(*this, PathFromUtf8(options.destination), options.readOnlyFiles,
                                  options.observer);
    return extraction.Run(events);
  }

  Result Test(ExtractionEvents& events) override { return Run(events); }

 private:
  friend class ParallelExtraction;

  // Decodes every entry, writing nothing; names and link targets are checked as an
  // extraction checks them, so a test refuses what an extraction refuses.
  Result Run(ExtractionEvents& events) {
    for (size_t i = 0; i < archive_.entries().size(); ++i) {
      if (events.CancelRequested()) return Failed(Failure::kCancelled);
      const ZipEntry& e = archive_.entries()[i];
      EntryInfo info = InfoOf(e);
      events.EntryBegins(info);
      std::string why;
      if (!SanitizeEntryName(e.name, &why)) return Failed(Failure::kUnsafeName, info.name, why);
      if (e.isSymlink) {
        // The link's target is its data.
        Result r = Entry(i, std::nullopt, nullptr, info, events, &info.linkTarget);
        if (r.ok()) r = CheckLinkEntry(info);
        if (!r.ok()) return r;
      } else if (!e.isDirectory) {
        Result r = Entry(i, std::nullopt, nullptr, info, events);
        if (!r.ok()) return r;
      }
      events.EntryDone(info);
    }
    return {};
  }

  // Decodes one file entry, into its file when `target` is set, else into `memory` when
  // given, asking for a password when the entry needs one that is missing or shows as wrong.
  Result Entry(size_t index, const std::optional<fs::path>& target, EntryWriter* writer,
               const EntryInfo& info, ExtractionEvents& events, std::string* memory = nullptr) {
    const ZipEntry& e = archive_.entries()[index];
    for (;;) {
      const std::vector<std::string> passwords = zip::PasswordVariants(password_.value_or(""));
      bool cancelled = false, tooLong = false;
      auto afterBlock = [&](size_t n) {
        events.Progress(n);
        cancelled = events.CancelRequested();
        return !cancelled;
      };
      zip::EntryFileResult out;
      if (target) {
        out = zip::WriteEntryFile(archive_, index, passwords, *target, *writer, afterBlock);
      } else {
        if (memory) memory->clear();
        out.decode = archive_.Decode(
            index, passwords,
            [&](const uint8_t* data, size_t n) {
              if (memory) {
                tooLong = memory->size() + n > kMaxLinkTarget;
                if (tooLong) return false;
                memory->append(reinterpret_cast<const char*>(data), n);
              }
              return afterBlock(n);
            },
            &out.detail);
      }
      if (out.ok()) return {};
      if (cancelled) return Failed(Failure::kCancelled, info.name);
      if (tooLong) return Failed(Failure::kDamaged, info.name, "the link's target is too long");
      if (out.write != WriteFailure::kNone) {
        return Failed(Failure::kWrite, info.name, out.writeReason, out.write);
      }
      const Failure failure = FailureOf(out.decode, e);
      // Only a password that its check refused is asked for again: nothing was decoded yet.
      const bool refused = out.decode == EntryError::kWrongPassword;
      if (out.decode == EntryError::kPasswordRequired || refused) {
        if (std::optional<std::string> answer = questions_.Password(info.name, refused)) {
          password_ = std::move(answer);
          continue;
        }
      }
      return Failed(failure, info.name,
                    out.detail.empty() ? zip::EntryErrorText(out.decode) : out.detail);
    }
  }

  PackageQuestions& questions_;
  std::optional<std::string> password_;
  ZipArchive archive_;
};

void ParallelExtraction::Work(zip::ZipArchive& archive) {
  EntryWriter writer(policy_, folders_);
  writer.SetObserver(writer_.observer());
  const std::vector<ZipEntry>& entries = archive.entries();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    moreWork_.wait(lock, [&] {
      return stop_ || next_ >= entries.size() || (next_ < window_ && next_ <= firstFailed_);
    });
    if (stop_ || next_ >= entries.size()) return;
    const size_t i = next_++;
    Slot& slot = slots_[i];
    const ZipEntry& e = entries[i];
    // The calling thread makes folders and keeps link entries, in order.
    if (e.isDirectory || e.isSymlink) continue;
    const std::vector<std::string> passwords = passwords_;
    lock.unlock();

    std::string why;
    std::optional<fs::path> target = JoinUnder(destination_, e.name, &why);
    zip::EntryFileResult out;
    SealedFile sealed;
    if (target && writer.Begin(*target)) {
      out.decode = archive.Decode(
          i, passwords,
          [&](const uint8_t* data, size_t n) {
            if (!writer.Write(data, n)) return false;
            slot.done += n;
            return !stop_.load(std::memory_order_relaxed);
          },
          &out.detail);
      if (writer.failure() == WriteFailure::kNone && out.decode == EntryError::kNone) {
        EntryMeta meta;
        meta.modified = zip::ModifiedTime(e);
        if (std::optional<SealedFile> s = writer.Seal(meta)) sealed = std::move(*s);
      } else {
        writer.Discard();
      }
      if (writer.failure() != WriteFailure::kNone) {
        out.write = writer.failure();
        out.writeReason = writer.reason();
      }
    } else if (target) {
      out.write = writer.failure();
      out.writeReason = writer.reason();
    }

    lock.lock();
    if (!target || writer.refusedLink()) {
      slot.refusedName = true;
      slot.unsafe = target ? writer.reason() : why;
    }
    slot.result = out;
    slot.file = std::move(sealed);
    const bool ok = target && out.ok() && !slot.refusedName;
    slot.state = ok ? Slot::State::kSealed : Slot::State::kFailed;
    // Entries after a failure are not begun; those before it still are.
    if (!ok && !PasswordTrouble(out.decode)) firstFailed_ = std::min(firstFailed_, i);
    slotDone_.notify_one();
  }
}

void ParallelExtraction::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  moreWork_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  // Sealed files that were not put in place go with their slots.
  slots_.reset();
}

bool ParallelExtraction::Await(size_t i, ExtractionEvents& events) {
  // Progress is reported in blocks no larger than the decoder's, so a cancel comes between
  // them as it would with one thread; and at least this often while nothing else happens, so
  // the caller can keep its windows alive.
  constexpr uint64_t kMaxStep = 512 * 1024;
  constexpr auto kPoll = std::chrono::milliseconds(20);
  constexpr auto kQuiet = std::chrono::milliseconds(50);
  Slot& slot = slots_[i];
  uint64_t reported = 0;
  auto lastEvent = std::chrono::steady_clock::now();
  for (;;) {
    bool finished;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      slotDone_.wait_for(lock, kPoll, [&] {
        return slot.state != Slot::State::kWaiting || slot.done.load() > reported;
      });
      finished = slot.state != Slot::State::kWaiting;
    }
    const uint64_t done = slot.done.load();
    while (reported < done) {
      const uint64_t step = std::min(kMaxStep, done - reported);
      events.Progress(step);
      reported += step;
      lastEvent = std::chrono::steady_clock::now();
      if (events.CancelRequested()) return false;
    }
    if (finished) return true;
    if (std::chrono::steady_clock::now() - lastEvent >= kQuiet) {
      events.Progress(0);
      lastEvent = std::chrono::steady_clock::now();
    }
    if (events.CancelRequested()) return false;
  }
}

Result ParallelExtraction::Run(ExtractionEvents& events) {
  ZipArchive& archive = package_.archive_;
  const std::vector<ZipEntry>& entries = archive.entries();
  constexpr size_t kWindow = 256;
  // Workers waiting at the window's end are woken once this many entries are free for them,
  // not for each one; well below kWindow, so they never run dry while the calling thread
  // waits for them.
  constexpr size_t kWakeStep = 32;
  passwords_ = zip::PasswordVariants(package_.password_.value_or(""));
  slots_ = std::make_unique<Slot[]>(entries.size());
  window_ = kWindow;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t count = std::min<size_t>({cores, 8, std::max<size_t>(entries.size(), 1)});
  for (size_t k = 0; k < count; ++k) {
    auto copy = std::make_unique<ZipArchive>();
    if (!copy->OpenLike(archive)) break;
    archives_.push_back(std::move(copy));
  }
  for (auto& a : archives_) workers_.emplace_back([this, &a] { Work(*a); });
  if (workers_.empty()) return Failed(Failure::kCannotOpen, {}, "cannot open the archive again");

  for (size_t i = 0; i < entries.size(); ++i) {
    if (events.CancelRequested()) return Failed(Failure::kCancelled);
    const ZipEntry& e = entries[i];
    EntryInfo info = InfoOf(e);
    events.EntryBegins(info);
    bool linkKept = false;
    if (e.isSymlink) {
      // The link's target is its data; the link is made, or left out, at the end.
      std::string why;
      const std::optional<std::string> rel = SanitizeEntryName(e.name, &why);
      if (!rel) return Failed(Failure::kUnsafeName, info.name, why);
      Result r = package_.Entry(i, std::nullopt, nullptr, info, events, &info.linkTarget);
      if (r.ok()) r = links_.Add(info, *rel);
      if (!r.ok()) return r;
      linkKept = true;
    } else if (e.isDirectory) {
      std::string why;
      std::optional<fs::path> target = JoinUnder(destination_, e.name, &why);
      if (!target) return Failed(Failure::kUnsafeName, info.name, why);
      if (!writer_.MakeFolder(*target)) {
        if (writer_.refusedLink()) return Failed(Failure::kUnsafeName, info.name, writer_.reason());
        return Failed(Failure::kWrite, info.name, writer_.reason(), WriteFailure::kFolder);
      }
    } else {
      if (!Await(i, events)) return Failed(Failure::kCancelled, info.name);
      Slot& slot = slots_[i];
      if (slot.refusedName) return Failed(Failure::kUnsafeName, info.name, slot.unsafe);
      if (slot.state == Slot::State::kFailed) {
        if (!PasswordTrouble(slot.result.decode) || slot.result.write != WriteFailure::kNone) {
          if (slot.result.write != WriteFailure::kNone) {
            return Failed(Failure::kWrite, info.name, slot.result.writeReason, slot.result.write);
          }
          return Failed(FailureOf(slot.result.decode, e), info.name,
                        slot.result.detail.empty() ? zip::EntryErrorText(slot.result.decode)
                                                   : slot.result.detail);
        }
        // A password is missing or wrong: the entry is done again on this thread, which asks
        // the questions; a password given then is passed on to the workers.
        const std::optional<std::string> before = package_.password_;
        Result r = package_.Entry(i, JoinUnder(destination_, e.name), &writer_, info, events);
        if (!r.ok()) return r;
        if (package_.password_ != before) {
          std::lock_guard<std::mutex> lock(mutex_);
          passwords_ = zip::PasswordVariants(package_.password_.value_or(""));
        }
      } else if (!writer_.Place(slot.file)) {
        return Failed(Failure::kWrite, info.name, writer_.reason(), writer_.failure());
      }
      if (std::optional<std::string> rel = SanitizeEntryName(e.name)) links_.FileWritten(*rel);
    }
    if (!linkKept) events.EntryDone(info);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      window_ = i + 1 + kWindow;
    }
    if ((i + 1) % kWakeStep == 0) moreWork_.notify_all();
  }
  return links_.Finish(events);
}

class ZipReader : public PackageReader {
 public:
  PackageKind Kind() const override { return PackageKind::kZip; }
  std::string Name() const override { return "built-in"; }
  std::unique_ptr<Package> Open(const OpenRequest& request, Result& result) override {
    auto package = std::make_unique<ZipPackage>(request);
    result = package->Open(request.path);
    if (!result.ok()) return nullptr;
    return package;
  }
};

}  // namespace

std::unique_ptr<PackageReader> MakeZipReader() {
  return std::make_unique<ZipReader>();
}

bool IsZipPackage(const std::string& path) {
  std::FILE* f = zip::OpenFile(PathFromUtf8(path), false);
  if (!f) return false;
  unsigned char sig[4] = {};
  size_t n = std::fread(sig, 1, sizeof sig, f);
  std::fclose(f);
  if (n == 4 && sig[0] == 'P' && sig[1] == 'K' &&
      ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6) ||
       (sig[2] == 7 && sig[3] == 8)))
    return true;
  ZipArchive archive;
  return archive.Open(PathFromUtf8(path), nullptr);
}

}  // namespace qm::engines
