/*
 * Adapts an AceLibrary, built-in or external, to the package reader interface. AceReader registers
 * Call's static callbacks once in a GlobalData shared with every package it opens. Each extract or
 * test call from AcePackage points that GlobalData's userData at a new Call for the length of the
 * library call, so every callback reaches that Call. Call turns state notifications into entry
 * events, checks entry names against the destination, answers volume, password and overwrite
 * requests through PackageQuestions, and keeps the first failure reported. Listing does not use
 * the library: it reads entry headers directly and follows the volumes, asking for each next one.
 */
#include "engines/ace/ace_reader.h"

#include <deque>
#include <filesystem>
#include <optional>

#include "base/codepage.h"
#include "engines/ace/ace_container.h"
#include "engines/common/package_support.h"
#include "engines/common/safe_path.h"

namespace qm::engines {

namespace {

namespace fs = std::filesystem;
using namespace ace;

constexpr uint32_t kAttributeDirectory = 0x10;
// Entry flag read as "encrypted"; a checksum failure on such an entry is reported as a wrong
// password rather than damage.
constexpr uint32_t kFlagEncrypted = 0x4000;

// A failure reported by the library's error callback.
struct ErrorKind {
  Failure failure;
  WriteFailure write;
  const char* reason;
};

// Maps an error callback's record type and code to the failure to keep; nullopt means a notice
// that the call ignores, answering continue.
std::optional<ErrorKind> KindOfError(uint32_t type, uint32_t code) {
  switch (type) {
    case kTypeGlobal:
      if (code == kErrorNetworkSpace) return std::nullopt;  // only a notice
      if (code == kErrorMemory) {
        return ErrorKind{Failure::kNoMemory, WriteFailure::kNone, "not enough memory"};
      }
      break;
    case kTypeArchive:
      switch (code) {
        case kErrorNoFiles:
          return std::nullopt;  // an empty archive
        case kErrorArchiveAv:
          return ErrorKind{Failure::kDamaged, WriteFailure::kNone,
                           "the archive's authenticity mark is invalid"};
        case kErrorOpenArchive:
          return ErrorKind{Failure::kCannotOpen, WriteFailure::kNone, "cannot open the archive"};
        case kErrorReadArchive:
          return ErrorKind{Failure::kCannotOpen, WriteFailure::kNone, "error reading the archive"};
        case kErrorArchiveBroken:
          return ErrorKind{Failure::kDamaged, WriteFailure::kNone, "the archive is damaged"};
        case kErrorNotAce:
          return ErrorKind{Failure::kNotAnArchive, WriteFailure::kNone, "not an ACE archive"};
        case kErrorArchiveVersion:
          return ErrorKind{Failure::kUnsupported, WriteFailure::kNone,
                           "the archive needs a newer reader"};
      }
      break;
    case kTypeArchivedFile:
      switch (code) {
        case kErrorNameUsedByDirectory:
          return ErrorKind{Failure::kWrite, WriteFailure::kFolder, "a folder of that name exists"};
        case kErrorWrite:
          return ErrorKind{Failure::kWrite, WriteFailure::kWrite, "error writing"};
        case kErrorOpenForWriting:
          return ErrorKind{Failure::kWrite, WriteFailure::kCreate, "cannot create the file"};
        case kErrorMethod:
          return ErrorKind{Failure::kUnsupported, WriteFailure::kNone,
                           "compression method not supported"};
        case kErrorDiskSpace:
          return ErrorKind{Failure::kWrite, WriteFailure::kDiskFull, kDiskFullReason};
        case kErrorCreate:
          return ErrorKind{Failure::kWrite, WriteFailure::kCreate,
                           "cannot be created (write-protected?)"};
        case kErrorWrongPassword:
          return ErrorKind{Failure::kWrongPassword, WriteFailure::kNone, "wrong password"};
      }
      break;
  }
  // Any code not listed for its record type ends up here with no reason, so Error words it from
  // the number: code 600 on an archived file gives kDamaged with "error 600".
  return ErrorKind{Failure::kDamaged, WriteFailure::kNone, nullptr};
}

// Entry info from a callback's file record. A missing name becomes empty, and directories report
// size 0 whatever the record says.
EntryInfo InfoOf(const FileData& f) {
  EntryInfo info;
  info.name = WithSlashes(f.sourceFileName ? f.sourceFileName : "");
  info.isDirectory = (f.attributes & kAttributeDirectory) != 0;
  info.size = info.isDirectory ? 0 : f.size;
  info.encrypted = (f.flags & kFlagEncrypted) != 0;
  info.modified = FileTimeFromDos(f.dosTime);
  return info;
}

// The library and the callbacks registered with it, shared by the reader and its packages.
struct Shared {
  std::unique_ptr<AceLibrary> library;
  GlobalData global;
};

// One extract or test call: what the callbacks see of it and what they found.
class Call {
 public:
  // `tellsPlaced`: the library tells of each entry in place (kStateFilePlaced).
  Call(PackageQuestions& questions, ExtractionEvents& events, const ExtractOptions* options,
       bool tellsPlaced)
      : questions_(questions), events_(events), options_(options), tellsPlaced_(tellsPlaced) {}

  // Plain functions, as the library expects; each recovers its Call from userData, and with none
  // registered every error, request or state answer is cancel.
  static int OnInfo(CallbackRecord*) { return kAnswerContinue; }
  static int OnError(CallbackRecord* r) { return Of(r) ? Of(r)->Error(*r) : kAnswerCancel; }
  static int OnRequest(CallbackRecord* r) { return Of(r) ? Of(r)->Request(*r) : kAnswerCancel; }
  static int OnState(CallbackRecord* r) { return Of(r) ? Of(r)->State(*r) : kAnswerCancel; }

  // How the call ended, given the library's result.
  Result End(int result) {
    // A failure recorded by a callback outranks the library's own result code.
    if (!failure_.ok()) return failure_;
    if (result == kResultNotSupported) {
      return Failed(Failure::kUnsupported, {}, "the library cannot test archives");
    }
    // kErrorNoFiles as a result is an empty archive and counts as success, as it does in
    // KindOfError.
    if (result != kResultOk && result != static_cast<int>(kErrorNoFiles)) {
      // The library ended without saying why through its callbacks.
      Result r = Failed(Failure::kDamaged, inData_ ? current_.name : std::string(),
                        "the library ended with code " + std::to_string(result));
      if (result == kResultCancelled) r.failure = Failure::kCancelled;
      return r;
    }
    // No further start notification will come, so the last entry begun is finished here.
    FinishEntry();
    return {};
  }

 private:
  static Call* Of(CallbackRecord* r) {
    return r && r->globalData ? static_cast<Call*>(r->globalData->userData) : nullptr;
  }

  // Keeps the first failure; the answer ends the call.
  int Fail(Failure failure, std::string entry, std::string reason,
           WriteFailure write = WriteFailure::kNone) {
    // Only the first failure is kept; later ones still answer cancel.
    if (failure_.ok()) failure_ = Failed(failure, std::move(entry), std::move(reason), write);
    return kAnswerCancel;
  }

  // The entry in hand is in place (or passed its checks) once the next one begins or the
  // call ends without a failure; unless the library tells when it is in place.
  void FinishEntry() {
    // When the library tells placed files, EntryDone comes from Placed instead, and this only
    // clears the pending flag.
    if (pending_ && !tellsPlaced_) events_.EntryDone(current_);
    pending_ = false;
  }

  // An entry is in place, and done. The entries begun before it and not yet done were not
  // written (their checks failed), and are never done.
  void Placed(const FileData& file) {
    // Example: with a, b, c begun and c placed, a and b are dropped without EntryDone, c is done
    // and the queue is empty. A name not in the queue empties it.
    const std::string name = InfoOf(file).name;
    while (!begun_.empty()) {
      const EntryInfo info = std::move(begun_.front());
      begun_.pop_front();
      if (info.name == name) {
        events_.EntryDone(info);
        return;
      }
    }
  }

  // The entry a request or error is about: the record's own when it has one, else the entry in
  // hand.
  std::string NameOf(const CallbackRecord& r) const {
    if (r.fileData && r.fileData->sourceFileName) return WithSlashes(r.fileData->sourceFileName);
    return current_.name;
  }

  int State(const CallbackRecord& r) {
    // What was in place before a failure stays, and is done.
    if (r.structureType == kTypeArchivedFile && r.code == kStateFilePlaced && r.fileData) {
      if (tellsPlaced_) Placed(*r.fileData);
      // An entry placed after a failure is still reported done, but the library is told to stop.
      return failure_.ok() ? kAnswerContinue : kAnswerCancel;
    }
    if (!failure_.ok()) return kAnswerCancel;
    if (r.structureType == kTypeArchivedFile && r.code == kStateStartFile && r.fileData) {
      // A new start finishes the previous entry before anything about the new one is checked.
      FinishEntry();
      if (events_.CancelRequested()) return Fail(Failure::kCancelled, {}, {});
      current_ = InfoOf(*r.fileData);
      reported_ = 0;
      inData_ = !current_.isDirectory;
      events_.EntryBegins(current_);
      // A test refuses the names an extraction would.
      std::string why;
      // For a test `options_` is null, so only the name is sanitised; for an extraction it must
      // also resolve under the destination, and `target_` keeps that path for the read-only
      // overwrite request.
      std::optional<std::string> rel = SanitizeEntryName(current_.name, &why);
      if (rel && options_) {
        if (std::optional<fs::path> target =
                ResolveUnder(PathFromUtf8(options_->destination), *rel, &why)) {
          target_ = *target;
        } else {
          rel.reset();
        }
      }
      // An unsafe name ends the whole call, not only this entry.
      if (!rel) return Fail(Failure::kUnsafeName, current_.name, why);
      pending_ = true;
      // Queued only when placed notifications will arrive to take it off.
      if (tellsPlaced_) begun_.push_back(current_);
      return kAnswerContinue;
    }
    if (r.structureType == kTypeProgress && r.code == kStateProgress && r.progress) {
      // The library reports the entry's processed bytes so far; only the growth is passed on.
      // Example: 4096 then 10000 reports 4096 then 5904; a repeated or smaller value reports
      // nothing. `reported_` is reset at each start.
      const uint64_t done = r.progress->fileProcessedSize;
      if (done > reported_) {
        events_.Progress(done - reported_);
        reported_ = done;
      }
      if (events_.CancelRequested()) return Fail(Failure::kCancelled, current_.name, {});
      return kAnswerContinue;
    }
    if (r.structureType == kTypeCrcCheck && r.code == kStateCrcCheck) {
      // The checksum ends the entry's data, so later archive-level errors are no longer charged to
      // it.
      inData_ = false;
      if (!r.crcOk) {
        // Deciphered with a wrong key, the data fail their checksum.
        return Fail(current_.encrypted ? Failure::kWrongPassword : Failure::kDamaged, current_.name,
                    "checksum error");
      }
    }
    return kAnswerContinue;
  }

  int Error(const CallbackRecord& r) {
    std::optional<ErrorKind> kind = KindOfError(r.structureType, r.code);
    if (!kind) return kAnswerContinue;
    std::string entry;
    // Archive-level errors are charged to the entry in hand only while its data are being read.
    if (r.structureType == kTypeArchivedFile) {
      entry = NameOf(r);
    } else if (inData_) {
      entry = current_.name;
    }
    Failure failure = kind->failure;
    WriteFailure write = kind->write;
    // The entry the error is about may be an earlier one than the entry in hand.
    const bool directory =
        r.fileData ? (r.fileData->attributes & kAttributeDirectory) != 0 : current_.isDirectory;
    // A creation failure on a folder is reported as a folder failure, not a file one.
    if (r.code == kErrorCreate && directory) write = WriteFailure::kFolder;
    // A volume asked for that turns out not to be there or not to be part of the set.
    if (askedVolume_ && (r.code == kErrorOpenArchive || r.code == kErrorNotAce)) {
      // Open or format errors after a confirmed volume request mean the asked-for volume is absent
      // or foreign.
      failure = Failure::kMissingVolume;
    }
    std::string reason = kind->reason ? kind->reason : "error " + std::to_string(r.code);
    return Fail(failure, std::move(entry), std::move(reason), write);
  }

  int Request(CallbackRecord& r) {
    if (!failure_.ok()) return kAnswerCancel;
    // Whether the named file exists is passed to the question so it can tell a missing volume from
    // a present one.
    if (r.structureType == kTypeArchive && r.code == kRequestNextVolume) {
      const std::string path =
          r.archiveData && r.archiveData->archiveName ? r.archiveData->archiveName : "";
      std::error_code ec;
      const bool exists = fs::is_regular_file(PathFromUtf8(path), ec);
      if (!questions_.NextVolume(path, exists)) {
        return Fail(Failure::kMissingVolume, inData_ ? current_.name : std::string(),
                    "the volume " + path + " is missing");
      }
      // Stays set for the rest of the call.
      askedVolume_ = true;
      return kAnswerContinue;
    }
    if (r.structureType == kTypeArchivedFile) {
      switch (r.code) {
        case kRequestPassword: {
          const std::string entry = NameOf(r);
          std::optional<std::string> answer = questions_.Password(entry, false);
          // An empty answer counts as no password.
          if (!answer || answer->empty()) {
            return Fail(Failure::kPasswordNeeded, entry, "encrypted, and no password was given");
          }
          // Kept in the Call so the pointer handed to the library stays valid until Run clears it
          // after the call.
          password_ = *answer;
          r.globalData->decryptPassword = password_.c_str();
          return kAnswerContinue;
        }
        // Existing files are always overwritten.
        case kRequestOverwrite:
          return kAnswerContinue;
        case kRequestOverwriteSystemFile:
          if (options_ && options_->readOnlyFiles == ReadOnlyFiles::kRefuse) {
            return Fail(Failure::kWrite, NameOf(r), "a read-only file of that name exists",
                        WriteFailure::kReadOnly);
          }
          // Made writable, so that a library that writes in place can replace it too.
          if (!target_.empty()) {
            std::error_code ec;
            // The error is discarded; the library's own write then reports any failure. `target_`
            // belongs to the entry last begun.
            fs::permissions(target_, fs::perms::owner_write, fs::perm_options::add, ec);
          }
          return kAnswerContinue;
      }
    }
    // Any other request ends the call.
    return Fail(Failure::kUnsupported, current_.name,
                "the library asked an unknown question (" + std::to_string(r.code) + ")");
  }

  PackageQuestions& questions_;
  ExtractionEvents& events_;
  const ExtractOptions* options_;
  // Default-constructed, meaning no failure yet.
  Result failure_;
  EntryInfo current_;
  fs::path target_;
  // Only with this set does FinishEntry report the entry done.
  bool pending_ = false;  // an entry began and did not fail
  bool inData_ = false;   // between an entry's start and its checksum
  uint64_t reported_ = 0;
  bool askedVolume_ = false;
  std::string password_;
  bool tellsPlaced_;
  std::deque<EntryInfo> begun_;  // begun, not yet told as placed
};

// The entries of the archive, from its headers, following its volumes.
Result ListEntries(const std::string& path, PackageQuestions& questions,
                   std::vector<EntryInfo>& entries) {
  // Headers are read through Volume directly, so no callbacks or Call are involved.
  try {
    auto volume = std::make_unique<Volume>(PathFromUtf8(path));
    bool continues = false, first = true;
    for (;;) {
      EntryHeader e;
      while (volume->NextEntry(e)) {
        // Remembers whether the last entry of this volume goes on in the next, which decides below
        // whether a missing next volume ends the set or is an error.
        continues = e.ContinuesInNext();
        // Continuation headers are skipped so a split entry is listed once; in the first volume
        // one means the archive starts mid-entry.
        if (e.ContinuedFromPrevious()) {
          if (first) return Failed(Failure::kDamaged, {}, "the archive begins inside an entry");
          continue;
        }
        EntryInfo info;
        info.name = WithSlashes(AnsiToUtf8(e.rawName));
        info.isDirectory = e.IsDirectory();
        info.size = info.isDirectory ? 0 : e.size;
        info.encrypted = e.Encrypted();
        info.modified = FileTimeFromDos(e.dosTime);
        entries.push_back(std::move(info));
      }
      // A single-volume archive ends after its first volume.
      if (!volume->Main().MultiVolume()) return {};
      first = false;
      // Derived from the volume actually open, which may be a file the user named in an earlier
      // answer.
      const std::string next = PathToUtf8(NextVolumePath(volume->Path()));
      std::error_code ec;
      const bool exists = fs::is_regular_file(PathFromUtf8(next), ec);
      // Without an entry that goes on, the set may end here.
      if (!exists && !continues) return {};
      // The answer may name a different file, which is opened in place of `next`.
      std::optional<std::string> answer = questions.NextVolume(next, exists);
      if (!answer) return Failed(Failure::kMissingVolume, {}, "the volume " + next + " is missing");
      try {
        volume = std::make_unique<Volume>(PathFromUtf8(*answer));
      } catch (const std::exception& error) {
        return Failed(Failure::kMissingVolume, {}, error.what());
      }
    }
  } catch (const IoError& error) {
    return Failed(Failure::kCannotOpen, {}, error.what());
  } catch (const FormatError& error) {
    return Failed(Failure::kDamaged, {}, error.what());
  }
}

class AcePackage : public Package {
 public:
  // An empty password lets the library ask through the request callback.
  AcePackage(std::shared_ptr<Shared> shared, const OpenRequest& request)
      : shared_(std::move(shared)),
        path_(request.path),
        password_(request.password.value_or("")),
        questions_(QuestionsOf(request)) {}

  Result List(std::vector<EntryInfo>& entries) override {
    entries.clear();
    return ListEntries(path_, questions_, entries);
  }

  Result Extract(const ExtractOptions& options, ExtractionEvents& events) override {
    // The destination is created before the library runs.
    Result r = MakeDestination(options.destination);
    if (!r.ok()) return r;
    return Run(&options, events);
  }

  // A null options pointer makes Run test instead of extract, with no name resolution and no
  // placed tracking.
  Result Test(ExtractionEvents& events) override { return Run(nullptr, events); }

 private:
  Result Run(const ExtractOptions* options, ExtractionEvents& events) {
    // Placed notifications are only trusted for extraction; a test always finishes entries on the
    // next start.
    Call call(questions_, events, options, options && shared_->library->TellsPlacedFiles());
    ExtractRequest request;
    request.destinationDir = options ? options->destination : std::string();
    request.observer = options ? options->observer : nullptr;
    request.password = password_;
    GlobalData& global = shared_->global;
    // Routes the static callbacks to this call; cleared afterwards so a stray callback gets
    // cancel.
    global.userData = &call;
    // Cleared before and after, so a password answered in one call does not carry into the next
    // and no pointer into this Call's storage is left behind.
    global.decryptPassword = nullptr;
    const int result = options ? shared_->library->Extract(path_, request)
                               : shared_->library->Test(path_, request);
    global.userData = nullptr;
    global.decryptPassword = nullptr;
    return call.End(result);
  }

  std::shared_ptr<Shared> shared_;
  std::string path_;
  std::string password_;
  PackageQuestions& questions_;
};

class AceReader : public PackageReader {
 public:
  // Registers the callbacks once for the reader's lifetime; InitDll's result is kept and checked
  // on every Open.
  explicit AceReader(std::unique_ptr<AceLibrary> library) : shared_(std::make_shared<Shared>()) {
    shared_->library = std::move(library);
    GlobalData& g = shared_->global;
    g.maxArchiveTestBytes = 0x1FFFF;
    g.maxFileBufferSize = 0x2FFFF;
    g.info = &Call::OnInfo;
    g.error = &Call::OnError;
    g.request = &Call::OnRequest;
    g.state = &Call::OnState;
    initResult_ = shared_->library->InitDll(&g);
  }

  PackageKind Kind() const override { return PackageKind::kAce; }
  std::string Name() const override { return shared_->library->Name(); }

  std::unique_ptr<Package> Open(const OpenRequest& request, Result& result) override {
    result = {};
    // A library that failed to start refuses every archive.
    if (initResult_ != 0) {
      result = Failed(Failure::kCannotOpen, {}, "the ACE library did not start");
      return nullptr;
    }
    try {
      // The first volume is opened only to check it: unreadable is cannot-open, a format error is
      // not-an-archive.
      Volume first(PathFromUtf8(request.path));
    } catch (const IoError& error) {
      result = Failed(Failure::kCannotOpen, {}, error.what());
    } catch (const FormatError& error) {
      result = Failed(Failure::kNotAnArchive, {}, error.what());
    }
    if (!result.ok()) return nullptr;
    // Each package shares the reader's library and GlobalData.
    return std::make_unique<AcePackage>(shared_, request);
  }

 private:
  std::shared_ptr<Shared> shared_;
  int initResult_ = 0;
};

}  // namespace

std::unique_ptr<PackageReader> MakeAceReader(std::unique_ptr<AceLibrary> library) {
  return std::make_unique<AceReader>(std::move(library));
}

bool IsAcePackage(const std::string& path) {
  // Checks the file's format only, without opening it as a package.
  return IsAceArchive(PathFromUtf8(path));
}

}  // namespace qm::engines
