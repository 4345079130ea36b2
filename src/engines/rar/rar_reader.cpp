#include "engines/rar/rar_reader.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

#include "engines/common/link_entries.h"
#include "engines/common/package_support.h"
#include "engines/common/safe_path.h"
#include "engines/common/write_behind.h"
#include "engines/rar/rar_archive.h"

namespace qm::engines {

namespace {

namespace fs = std::filesystem;
using rar::Header;
using rar::RarBackend;
using BackendMaker = std::function<std::unique_ptr<RarBackend>()>;

// Where a result code came from: opening the first volume, reading the next header (the
// first volume is open, so a file that cannot be opened or is no RAR volume is a volume of
// the set that is missing), or skipping, testing or extracting an entry.
enum class Stage { kOpen, kHeader, kEntry };

Failure FailureOf(int code, Stage stage) {
  switch (code) {
    case rar::kNoMemory:
      return Failure::kNoMemory;
    case rar::kBadData:
      return Failure::kDamaged;
    case rar::kMissingPassword:
      return Failure::kPasswordNeeded;
    case rar::kBadPassword:
      return Failure::kWrongPassword;
    case rar::kUnknownFormat:
      return Failure::kUnsupported;
    case rar::kReadError:
      return Failure::kCannotOpen;
    case rar::kOpenError:
      return stage == Stage::kOpen ? Failure::kCannotOpen : Failure::kMissingVolume;
    case rar::kBadArchive:
      return stage == Stage::kOpen ? Failure::kNotAnArchive : Failure::kMissingVolume;
    case rar::kCreateError:
    case rar::kWriteError:
      return stage == Stage::kEntry ? Failure::kWrite : Failure::kDamaged;
    default:
      return stage == Stage::kOpen ? Failure::kCannotOpen : Failure::kDamaged;
  }
}

LinkKind LinkKindOf(rar::Redirection r) {
  switch (r) {
    case rar::Redirection::UnixSymlink:
    case rar::Redirection::WindowsSymlink:
    case rar::Redirection::Junction:
      return LinkKind::kSymbolic;
    case rar::Redirection::HardLink:
      return LinkKind::kHard;
    case rar::Redirection::FileCopy:
      return LinkKind::kCopy;
    case rar::Redirection::None:
      break;
  }
  return LinkKind::kNone;
}

EntryInfo InfoOf(const Header& h) {
  EntryInfo info;
  info.name = WithSlashes(h.name);
  info.size = h.isDirectory ? 0 : h.unpackedSize;
  info.isDirectory = h.isDirectory;
  info.encrypted = h.encrypted;
  if (h.hasMtime) info.modified = FileTimeFromUnixNanoseconds(h.mtimeNs);
  info.link = h.isDirectory ? LinkKind::kNone : LinkKindOf(h.redirection);
  info.linkTarget = h.redirectionTarget;
  info.linkToFolder = h.redirectionToDirectory;
  return info;
}

// What the finished file of an entry is given.
EntryMeta MetaOf(const Header& h) {
  EntryMeta m;
  if (h.hasMtime) m.modified = FileTimeFromUnixNanoseconds(h.mtimeNs);
  if (h.unixHost) {
    m.unixMode = h.attributes & 0777;
  } else {
    m.readOnly = (h.attributes & 1) != 0;
  }
  return m;
}

// Longer than any path a system takes: a link's data beyond it are no target.
constexpr size_t kMaxLinkTarget = 32 * 1024;

// What is at a path, to tell afterwards whether a failed entry left a file there.
struct FileState {
  bool exists = false;
  uintmax_t size = 0;
  fs::file_time_type time{};

  static FileState Of(const fs::path& p) {
    FileState s;
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(st)) return s;
    s.exists = true;
    s.size = fs::file_size(p, ec);
    s.time = fs::last_write_time(p, ec);
    return s;
  }
  bool operator==(const FileState&) const = default;
};

// One pass over the package: listing, testing or extracting.
class Pass {
 public:
  Pass(const BackendMaker& make, const std::string& path, std::optional<std::string>& password,
       PackageQuestions& questions, ExtractionEvents* events, const ExtractOptions* options)
      : make_(make),
        path_(path),
        password_(password),
        questions_(questions),
        events_(events),
        options_(options) {}

  // Opens the package for the pass; `first` is a backend opened already, used when given.
  Result Start(std::unique_ptr<RarBackend> first, rar::OpenMode mode) {
    mode_ = mode;
    if (first) {
      backend_ = std::move(first);
      Prepare();
      return {};
    }
    return Reopen(0);
  }

  Result List(std::vector<EntryInfo>& entries) {
    for (;;) {
      Header h;
      Result r;
      if (!NextHeader(h, r)) return r;
      entries.push_back(InfoOf(h));
      int code = backend_->ProcessFile(rar::kSkip);
      if (code != rar::kOk) return Failed(FailureOf(code, Stage::kHeader), {}, Reason(h));
      ++done_;
    }
  }

  // Tests, or with options extracts, every entry. A reader that hands over the data of the
  // entries it decodes has them written behind it, on another thread.
  Result Run() {
    Result r = RunEntries();
    if (behind_) {
      behind_->Stop(true);
      // The writing thread is behind the decoder: a failure there belongs to an earlier entry
      // than one the decoder met, and comes first.
      const std::optional<WriteBehind::Outcome> failure = behind_->failed();
      if (failure && r.failure != Failure::kCancelled) r = WriteFailed(*failure);
      ReportDone();
      behind_.reset();
    }
    return r;
  }

 private:
  Result RunEntries() {
    fs::path destination;
    std::optional<LinkEntries> links;
    if (options_) {
      Result r = MakeDestination(options_->destination);
      if (!r.ok()) return r;
      destination = PathFromUtf8(options_->destination);
      links.emplace(destination, options_->readOnlyFiles);
      if (backend_->HandsOverData())
        behind_ = std::make_unique<WriteBehind>(options_->readOnlyFiles, options_->observer,
                                                destination, WriteBehind::kStop);
    }
    for (;;) {
      if (behind_) {
        ReportDone();
        if (behind_->failed()) return {};  // Run reports it
      }
      if (events_->CancelRequested()) return Failed(Failure::kCancelled);
      Header h;
      Result r;
      if (!NextHeader(h, r)) {
        if (!r.ok()) return r;
        // Links are made once every file is in place.
        if (behind_) {
          behind_->Finish();
          ReportDone();
          if (behind_->failed()) return {};  // Run reports it
        }
        return links ? links->Finish(*events_) : r;
      }
      EntryInfo info = InfoOf(h);
      current_ = info.name;
      decoded_ = reported_ = 0;
      events_->EntryBegins(info);
      std::string why;
      const std::optional<std::string> rel = SanitizeEntryName(h.name, &why);
      std::optional<fs::path> target;
      if (rel && options_ && info.link == LinkKind::kNone) {
        target = ResolveUnder(destination, *rel, &why);
      }
      if (!rel || (options_ && info.link == LinkKind::kNone && !target)) {
        backend_->ProcessFile(rar::kSkip);
        return Failed(Failure::kUnsafeName, info.name, why);
      }
      if (info.link != LinkKind::kNone) {
        r = LinkEntry(h, info);
        if (r.ok()) r = links ? links->Add(info, *rel) : CheckLinkEntry(info);
        if (!r.ok()) return r;
        if (!links) events_->EntryDone(info);
        ++done_;
        continue;
      }
      if (behind_) {
        undone_.emplace_back(done_, info);
        r = EntryBehind(h, *target);
      } else {
        r = Entry(h, target);
      }
      if (!r.ok()) return r;
      if (links && !h.isDirectory) links->FileWritten(*rel);
      if (!behind_) events_->EntryDone(info);
      ++done_;
    }
  }

 public:
  void Close() {
    if (backend_) backend_->Close();
    backend_.reset();
  }

 private:
  void Prepare() {
    if (password_) backend_->SetPassword(*password_);
    backend_->SetCallback(
        [this](unsigned message, intptr_t p1, intptr_t p2) { return OnMessage(message, p1, p2); });
    if (options_) {
      selfReplaces_ = backend_->SetReadOnlyFiles(options_->readOnlyFiles);
      backend_->SetWriteObserver(options_->observer);
    }
  }

  // Opens the package again and moves over its first `skip` entries, without counting their
  // data.
  Result Reopen(size_t skip) {
    if (backend_) backend_->Close();
    backend_ = make_();
    int code = backend_->Open(path_, mode_);
    if (code != rar::kOk) return Failed(FailureOf(code, Stage::kOpen), {}, backend_->Reason());
    Prepare();
    counting_ = false;
    for (size_t i = 0; i < skip; ++i) {
      Header h;
      code = backend_->ReadHeader(&h);
      if (code == rar::kOk) code = backend_->ProcessFile(rar::kSkip);
      if (code != rar::kOk) {
        counting_ = true;
        if (cancelled_) return Failed(Failure::kCancelled);
        return Failed(FailureOf(code == rar::kEndArchive ? rar::kBadData : code, Stage::kHeader),
                      {}, backend_->Reason());
      }
    }
    counting_ = true;
    return {};
  }

  // Reads the next header; false at the end (with `r` fine) or on a failure (in `r`). A
  // password for encrypted headers that shows as wrong is asked for again.
  bool NextHeader(Header& h, Result& r) {
    current_.clear();
    for (;;) {
      volumeRefused_ = false;
      int code = backend_->ReadHeader(&h);
      if (code == rar::kOk) return true;
      if (code == rar::kEndArchive) return false;
      if (code == rar::kBadPassword && AskAgain({})) {
        r = Reopen(done_);
        if (!r.ok()) return false;
        continue;
      }
      r = Failed(volumeRefused_ ? Failure::kMissingVolume : FailureOf(code, Stage::kHeader), {},
                 backend_->Reason());
      return false;
    }
  }

  // A new password after the one in use showed as wrong; false when none is given.
  bool AskAgain(const std::string& entry) {
    std::optional<std::string> answer = questions_.Password(entry, true);
    if (!answer || answer->empty()) return false;
    password_ = std::move(answer);
    return true;
  }

  // Moves over a link entry whose header was just read; a link that keeps its target in its
  // data (RAR 3) is decoded for it.
  Result LinkEntry(const Header& h, EntryInfo& info) {
    const bool inData = info.linkTarget.empty() && h.redirection == rar::Redirection::UnixSymlink &&
                        h.unpackedSize > 0;
    linkData_.clear();
    linkTooLong_ = false;
    collecting_ = inData;
    volumeRefused_ = false;
    const int code = backend_->ProcessFile(inData ? rar::kTest : rar::kSkip);
    collecting_ = false;
    if (code != rar::kOk) {
      if (cancelled_) return Failed(Failure::kCancelled, current_);
      if (volumeRefused_) return Failed(Failure::kMissingVolume, current_, Reason(h));
      return Failed(FailureOf(code, Stage::kEntry), current_,
                    linkTooLong_ ? "the link's target is too long" : Reason(h));
    }
    if (inData) info.linkTarget = linkData_;
    return {};
  }

  // Decodes the entry whose header was just read and hands its file or folder to the writing
  // thread.
  Result EntryBehind(const Header& h, const fs::path& target) {
    if (h.isDirectory) {
      const int code = backend_->ProcessFile(rar::kSkip);
      if (code != rar::kOk) return Failed(FailureOf(code, Stage::kEntry), current_, Reason(h));
      behind_->MakeFolder(
          done_, target,
          h.hasMtime ? FileTimeFromUnixNanoseconds(h.mtimeNs) : std::optional<FileTime>());
      return {};
    }
    for (;;) {
      behind_->BeginFile(done_, target);
      volumeRefused_ = false;
      writeStopped_ = false;
      handingOver_ = true;
      const int code = backend_->ProcessFile(rar::kTest);
      handingOver_ = false;
      if (code == rar::kOk) {
        behind_->Commit(MetaOf(h));
        return {};
      }
      behind_->Discard();
      if (writeStopped_) return {};  // Run reports the writing thread's failure
      if (cancelled_) return Failed(Failure::kCancelled, current_);
      if (volumeRefused_) return Failed(Failure::kMissingVolume, current_, Reason(h));
      if (code == rar::kBadPassword && AskAgain(current_)) {
        Result r = ReopenAtEntry();
        if (!r.ok()) return r;
        continue;
      }
      return Failed(FailureOf(code, Stage::kEntry), current_, Reason(h));
    }
  }

  // Tells of the entries whose files the writing thread has put in place.
  void ReportDone() {
    for (const WriteBehind::Outcome& o : behind_->TakeFinished()) {
      while (!undone_.empty() && undone_.front().first < o.entry) undone_.pop_front();
      if (!o.ok()) break;  // the failed entry stays, for its name
      if (!undone_.empty() && undone_.front().first == o.entry) {
        events_->EntryDone(undone_.front().second);
        undone_.pop_front();
      }
    }
  }

  // The writing thread's failure, as the failure of its entry.
  Result WriteFailed(const WriteBehind::Outcome& f) const {
    std::string entry = current_;
    for (const auto& [number, info] : undone_)
      if (number == f.entry) entry = info.name;
    return Failed(Failure::kWrite, entry, f.reason, f.kind);
  }

  // Tests or extracts the entry whose header was just read.
  Result Entry(const Header& h, const std::optional<fs::path>& target) {
    const int operation = target ? rar::kExtract : rar::kTest;
    const std::string destination = options_ ? options_->destination : std::string();
    for (;;) {
      const FileState before = target ? FileState::Of(*target) : FileState();
      volumeRefused_ = false;
      int code = backend_->ProcessFile(operation, destination);
      if (code == rar::kOk) return {};
      const std::string reason = Reason(h);
      // A library that writes in place may have left part of the file.
      if (target && !(before == FileState::Of(*target))) RemoveFile(*target);
      if (cancelled_) return Failed(Failure::kCancelled, current_);
      if (volumeRefused_) return Failed(Failure::kMissingVolume, current_, reason);
      if (target && (code == rar::kCreateError || code == rar::kBadData) && !selfReplaces_ &&
          IsReadOnlyFile(*target)) {
        Result r = ReplaceReadOnly(*target);
        if (!r.ok()) return r;
        continue;
      }
      if (code == rar::kBadPassword && AskAgain(current_)) {
        Result r = ReopenAtEntry();
        if (!r.ok()) return r;
        continue;
      }
      Result r = Failed(FailureOf(code, Stage::kEntry), current_, reason);
      if (r.failure == Failure::kWrite) {
        r.write = backend_->LastWriteFailure();
        if (r.write == WriteFailure::kNone) {
          r.write = code == rar::kCreateError ? WriteFailure::kCreate : WriteFailure::kWrite;
        }
      }
      return r;
    }
  }

  // A read-only file is in the way and the reader cannot replace it: unless the options keep
  // it, it is made writable and removed, and the reader goes back to the entry.
  Result ReplaceReadOnly(const fs::path& target) {
    auto kept = [&] {
      return Failed(Failure::kWrite, current_, "a read-only file of that name exists",
                    WriteFailure::kReadOnly);
    };
    if (options_->readOnlyFiles == ReadOnlyFiles::kRefuse) return kept();
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    if (!fs::remove(target, ec)) return kept();
    return ReopenAtEntry();
  }

  // Opens the package again and reads the header of the entry in hand once more, to go back
  // to it (after a new password, or with the file in its way removed).
  Result ReopenAtEntry() {
    Result r = Reopen(done_);
    if (!r.ok()) return r;
    Header again;
    if (backend_->ReadHeader(&again) != rar::kOk) {
      return Failed(Failure::kDamaged, current_, "the entry cannot be read again");
    }
    return {};
  }

  static void RemoveFile(const fs::path& p) {
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(p, ec);
  }

  // The reader's words without the entry's name in front.
  std::string Reason(const Header& h) const {
    std::string reason = backend_->Reason();
    const std::string prefix = PrintableName(h.name) + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    return reason;
  }

  int OnMessage(unsigned message, intptr_t p1, intptr_t p2) {
    switch (message) {
      case rar::kProcessData:
        if (handingOver_ &&
            !behind_->Write(reinterpret_cast<const void*>(p1), static_cast<size_t>(p2))) {
          writeStopped_ = true;
          return -1;
        }
        if (collecting_) {
          linkTooLong_ = linkData_.size() + static_cast<size_t>(p2) > kMaxLinkTarget;
          if (linkTooLong_) return -1;
          linkData_.append(reinterpret_cast<const char*>(p1), static_cast<size_t>(p2));
        }
        if (counting_ && events_) {
          // Data decoded again after a retry are reported once.
          decoded_ += static_cast<uint64_t>(p2);
          if (decoded_ > reported_) {
            events_->Progress(decoded_ - reported_);
            reported_ = decoded_;
          }
        }
        if (events_ && events_->CancelRequested()) {
          cancelled_ = true;
          return -1;
        }
        return 1;
      case rar::kChangeVolume: {
        char* buffer = reinterpret_cast<char*>(p1);
        const bool exists = p2 == rar::kVolumeNotify;
        std::optional<std::string> answer = questions_.NextVolume(buffer, exists);
        if (!answer) {
          volumeRefused_ = true;
          return -1;
        }
        if (!exists) {
          std::strncpy(buffer, answer->c_str(), rar::kPathBufferSize - 1);
          buffer[rar::kPathBufferSize - 1] = 0;
        }
        return 1;
      }
      case rar::kNeedPassword: {
        std::optional<std::string> answer = questions_.Password(current_, false);
        if (!answer || answer->empty() || p2 <= 0) return -1;
        password_ = answer;
        char* buffer = reinterpret_cast<char*>(p1);
        std::strncpy(buffer, answer->c_str(), static_cast<size_t>(p2) - 1);
        buffer[p2 - 1] = 0;
        return 1;
      }
      default:
        return 0;
    }
  }

  const BackendMaker& make_;
  const std::string& path_;
  std::optional<std::string>& password_;
  PackageQuestions& questions_;
  ExtractionEvents* events_;
  const ExtractOptions* options_;
  rar::OpenMode mode_ = rar::OpenMode::Extract;
  std::unique_ptr<RarBackend> backend_;
  bool selfReplaces_ = false;  // the backend replaces or keeps read-only files itself
  size_t done_ = 0;            // entries of the pass finished
  std::string current_;        // the entry in hand
  bool counting_ = true;       // data notifications are progress
  uint64_t decoded_ = 0, reported_ = 0;
  bool cancelled_ = false;
  bool volumeRefused_ = false;
  bool collecting_ = false;  // data notifications are a link's target
  bool linkTooLong_ = false;
  std::string linkData_;
  // Writing behind the decoder: the writer, whether data notifications go to it, whether it
  // refused them, and the entries handed to it that are not yet told as done.
  std::unique_ptr<WriteBehind> behind_;
  bool handingOver_ = false;
  bool writeStopped_ = false;
  std::deque<std::pair<size_t, EntryInfo>> undone_;
};

class RarPackage : public Package {
 public:
  RarPackage(BackendMaker make, const OpenRequest& request)
      : make_(std::move(make)),
        path_(request.path),
        password_(request.password),
        questions_(QuestionsOf(request)) {}

  Result Open() {
    first_ = make_();
    int code = first_->Open(path_, rar::OpenMode::Extract);
    if (code == rar::kOk) return {};
    Result r = Failed(FailureOf(code, Stage::kOpen), {}, first_->Reason());
    first_.reset();
    return r;
  }

  Result List(std::vector<EntryInfo>& entries) override {
    entries.clear();
    Pass pass(make_, path_, password_, questions_, nullptr, nullptr);
    Result r = pass.Start(nullptr, rar::OpenMode::List);
    if (r.ok()) r = pass.List(entries);
    pass.Close();
    return r;
  }

  Result Extract(const ExtractOptions& options, ExtractionEvents& events) override {
    return Run(&options, events);
  }
  Result Test(ExtractionEvents& events) override { return Run(nullptr, events); }

 private:
  Result Run(const ExtractOptions* options, ExtractionEvents& events) {
    Pass pass(make_, path_, password_, questions_, &events, options);
    Result r = pass.Start(std::move(first_), rar::OpenMode::Extract);
    if (r.ok()) r = pass.Run();
    pass.Close();
    return r;
  }

  BackendMaker make_;
  std::string path_;
  std::optional<std::string> password_;
  PackageQuestions& questions_;
  std::unique_ptr<RarBackend> first_;  // opened by Open, for the first pass
};

class RarReader : public PackageReader {
 public:
  RarReader(BackendMaker make, std::string name) : make_(std::move(make)), name_(std::move(name)) {}
  PackageKind Kind() const override { return PackageKind::kRar; }
  std::string Name() const override { return name_; }
  std::unique_ptr<Package> Open(const OpenRequest& request, Result& result) override {
    auto package = std::make_unique<RarPackage>(make_, request);
    result = package->Open();
    if (!result.ok()) return nullptr;
    return package;
  }

 private:
  BackendMaker make_;
  std::string name_;
};

}  // namespace

std::unique_ptr<PackageReader> MakeRarReader() {
  return MakeRarReader([] { return std::make_unique<rar::Archive>(); }, "built-in");
}

std::unique_ptr<PackageReader> MakeRarReader(BackendMaker makeBackend, std::string name) {
  return std::make_unique<RarReader>(std::move(makeBackend), std::move(name));
}

bool IsRarPackage(const std::string& path) {
  rar::VolumeFile f;
  if (!f.Open(PathFromUtf8(path))) return false;
  uint8_t head[7];
  if (f.Size() < 7 || !f.ReadExact(head, 7)) return false;
  return std::memcmp(head, "Rar!\x1a\x07", 6) == 0;
}

}  // namespace qm::engines
