// The built-in reader behind the ACE extraction interface: walks the entries of an archive
// set, decodes them and reports every step through the registered callbacks.
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/codepage.h"
#include "engines/ace/ace_container.h"
#include "engines/ace/ace_crypt.h"
#include "engines/ace/ace_library.h"
#include "engines/ace/entry_decoder.h"
#include "engines/common/entry_writer.h"
#include "engines/common/file_time.h"
#include "engines/common/safe_path.h"
#include "engines/common/write_behind.h"

namespace qm::engines::ace {

namespace fs = std::filesystem;

namespace {

constexpr int kHighestVersion = 20;  // archives that need a later reader are refused
constexpr size_t kChunk = 1u << 16;

// Ends the whole call with `code`.
struct Stop {
  int code;
};

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;

// The entry in hand: its header, what the callbacks are shown of it (`file` points into the
// texts held here) and how it is handled.
struct Entry {
  explicit Entry(const EntryHeader& h);
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  void SetDestination(std::string path);

  const EntryHeader& header;
  const std::string name;
  std::string destination;
  FileData file;
  bool wanted = false;  // the callbacks asked for it; its progress and checksum are reported
  bool solid = false;   // of a solid archive: decoded even when it is not wanted
};

class Session;

// Drops the entry's unfinished file when it goes out of scope; a committed file is kept.
class DiscardUnfinished {
 public:
  explicit DiscardUnfinished(Session& session) : session_(session) {}
  ~DiscardUnfinished();
  DiscardUnfinished(const DiscardUnfinished&) = delete;
  DiscardUnfinished& operator=(const DiscardUnfinished&) = delete;

 private:
  Session& session_;
};

// The packed data of one entry, followed across volumes.
class EntrySource : public ByteSource {
 public:
  EntrySource(Session& s, const EntryHeader& first) : session_(s), piece_(first) {}
  size_t Read(unsigned char* buf, size_t n) override;
  const EntryHeader& LastPiece() const { return piece_; }
  uint64_t Consumed() const { return consumed_; }
  // Moves over the rest of the entry's data, in the volumes after this one too.
  void Drain() {
    unsigned char skip[4096];
    while (Read(skip, sizeof(skip)) > 0) {
    }
  }

 private:
  Session& session_;
  EntryHeader piece_;
  uint64_t consumed_ = 0;
};

class Session {
 public:
  Session(GlobalData* global, uint32_t operation, const std::string& archivePath,
          const ExtractRequest& request)
      : global_(global),
        operation_(operation),
        request_(request),
        firstPath_(PathFromUtf8(archivePath)) {
    // A read-only file in the way is replaced once the overwrite request allowed it. The
    // targets are resolved under the destination before they are handed over.
    if (operation == kOperationExtract)
      behind_ = std::make_unique<WriteBehind>(ReadOnlyFiles::kReplace, request.observer, fs::path(),
                                              WriteBehind::kGoOn);
  }

  int Run();
  // Drops the file of the entry in hand, when one was begun.
  void DropFile() {
    if (writing_) behind_->Discard();
    writing_ = false;
  }

  // Opens the next volume of the set after asking; false when there is none or the answer
  // was no.
  bool MoveToNextVolume(bool required);
  Volume& CurrentVolume() { return *volume_; }

 private:
  int Call(Callback cb, uint32_t type, uint32_t code, FileData* file = nullptr,
           ProgressData* progress = nullptr, int32_t crcOk = 0);
  // An answer of cancel ends the call.
  int CallOrStop(Callback cb, uint32_t type, uint32_t code, FileData* file = nullptr,
                 ProgressData* progress = nullptr, int32_t crcOk = 0) {
    int a = Call(cb, type, code, file, progress, crcOk);
    if (a == kAnswerCancel) throw Stop{kResultCancelled};
    return a;
  }
  void ArchiveError(uint32_t code) {
    CallOrStop(global_->error, kTypeArchive, code);
    lastError_ = static_cast<int>(code);
  }
  void FileError(uint32_t code, FileData* file) {
    CallOrStop(global_->error, kTypeArchivedFile, code, file);
    lastError_ = static_cast<int>(code);
  }
  void OpenVolume(const fs::path& path);
  // How far into a file the main header is looked for: the library-wide setting, when given.
  uint64_t SearchLimit() const {
    return global_->maxArchiveTestBytes ? global_->maxArchiveTestBytes + uint64_t{1}
                                        : Volume::kDefaultSearchLimit;
  }
  void ScanTotals();
  void ProcessEntry(const EntryHeader& e);
  // Where the entry goes under the destination; nothing (after an error notification) when
  // its name leads elsewhere.
  std::optional<fs::path> TargetOf(Entry& entry);
  void MakeDirectory(const fs::path& target);
  // Asks before a file already there is replaced; false when it is to be kept, or when a
  // folder of that name is in the way.
  bool MayReplace(const fs::path& target, FileData* file);
  // Hands the entry's file to the writing thread.
  void StartWriting(const fs::path& target);
  // Keeps the entry's texts for the notifications the writing thread's progress brings.
  void Hand(const Entry& entry);
  // Tells of the entries the writing thread has finished: in place, or failed.
  void CatchUp();
  // At the end of the call: what was committed is written (unless a write failure ended the
  // call), and the entries in place are told of.
  void Settle();
  // Decodes the entry's data, writing them while the writer has a file open, and returns
  // their checksum; nothing when a wrong password showed (already reported).
  std::optional<uint32_t> Decode(Entry& entry, ByteSource* source, EntrySource& raw);
  // Reports the checksum and puts the file in place when it matched.
  void Finish(Entry& entry, bool crcOk);
  std::optional<std::string> PasswordFor(FileData* file);
  void WrongPassword(EntrySource* raw, FileData* file, bool solid);
  void FillArchiveData();

  GlobalData* global_;
  uint32_t operation_;
  ExtractRequest request_;
  fs::path firstPath_;
  std::unique_ptr<Volume> volume_;
  int volumesOpened_ = 0;
  std::string volumeName_;
  ArchiveData archive_;
  EntryDecoder decoder_;
  bool historyBroken_ = false;  // an entry could not be decoded; solid successors cannot be
  std::optional<std::string> password_;
  ProgressData progress_;
  int lastError_ = kResultOk;
  bool crcFailed_ = false;
  // Extracting: the files are written behind the decoder, in the archive's order.
  std::unique_ptr<WriteBehind> behind_;
  bool writing_ = false;  // the entry in hand has a file begun
  // The entries handed to the writing thread and not yet told as placed, numbered in order.
  struct Handed {
    size_t number;
    std::string name, destination;
    FileData file;
  };
  std::deque<Handed> handed_;
  // The handed entry of this number, once the entries before it are dropped (they have been
  // told of, or were dropped after their checks failed); null when it was not handed.
  Handed* FrontHanded(size_t number);
  size_t entries_ = 0;
  bool abandon_ = false;  // a write failure is being reported
};

DiscardUnfinished::~DiscardUnfinished() {
  session_.DropFile();
}

size_t EntrySource::Read(unsigned char* buf, size_t n) {
  for (;;) {
    size_t got = session_.CurrentVolume().ReadData(buf, n);
    if (got > 0) {
      consumed_ += got;
      return got;
    }
    if (!piece_.ContinuesInNext()) return 0;
    if (!session_.MoveToNextVolume(true)) throw Stop{kResultCancelled};
    EntryHeader next;
    if (!session_.CurrentVolume().NextEntry(next) || !next.ContinuedFromPrevious()) {
      throw FormatError("the next volume does not continue the entry");
    }
    piece_ = next;
  }
}

int Session::Call(Callback cb, uint32_t type, uint32_t code, FileData* file, ProgressData* progress,
                  int32_t crcOk) {
  if (!cb) return kAnswerContinue;
  CallbackRecord r;
  r.structureType = type;
  r.code = code;
  r.operation = operation_;
  r.globalData = global_;
  r.archiveData = &archive_;
  r.fileData = file;
  r.progress = progress;
  r.crcOk = crcOk;
  int answer = cb(&r);
  if (answer != kAnswerNo && answer != kAnswerCancel) answer = kAnswerContinue;
  return answer;
}

void Session::FillArchiveData() {
  volumeName_ = PathToUtf8(volume_->Path());
  const MainHeader& m = volume_->Main();
  archive_.archiveName = volumeName_.c_str();
  archive_.flags = m.flags;
  archive_.host = m.host;
  archive_.versionCreated = m.versionCreated;
  archive_.versionExtract = m.versionExtract;
  archive_.volumeNumber = m.volume;
  archive_.dosTime = m.dosTime;
}

void Session::OpenVolume(const fs::path& path) {
  ++volumesOpened_;
  volumeName_ = PathToUtf8(path);
  archive_ = ArchiveData{};
  archive_.archiveName = volumeName_.c_str();
  try {
    volume_ = std::make_unique<Volume>(path, SearchLimit());
  } catch (const IoError&) {
    ArchiveError(kErrorOpenArchive);
    throw Stop{kErrorOpenArchive};
  } catch (const FormatError&) {
    ArchiveError(kErrorNotAce);
    throw Stop{kErrorNotAce};
  }
  FillArchiveData();
  if (volume_->Main().versionExtract > kHighestVersion) {
    ArchiveError(kErrorArchiveVersion);
    throw Stop{kErrorArchiveVersion};
  }
}

bool Session::MoveToNextVolume(bool required) {
  if (!volume_->Main().MultiVolume()) {
    if (required) throw FormatError("entry continues, but the archive has no further volumes");
    return false;
  }
  fs::path next = NextVolumePath(volume_->Path());
  std::error_code ec;
  if (!required && !fs::exists(next, ec)) return false;
  std::string nextName = PathToUtf8(next);
  archive_.archiveName = nextName.c_str();
  int answer = CallOrStop(global_->request, kTypeArchive, kRequestNextVolume);
  archive_.archiveName = volumeName_.c_str();
  if (answer == kAnswerNo) {
    if (required) throw Stop{kResultCancelled};
    return false;
  }
  OpenVolume(next);
  return true;
}

void Session::ScanTotals() {
  // Sizes for the progress display, from the headers of every volume present.
  try {
    fs::path path = firstPath_;
    for (;;) {
      Volume v(path, SearchLimit());
      EntryHeader e;
      while (v.NextEntry(e)) {
        if (e.ContinuedFromPrevious() || e.IsDirectory()) continue;
        progress_.totalSize += e.size;
      }
      if (!v.Main().MultiVolume()) break;
      path = NextVolumePath(path);
      std::error_code ec;
      if (!fs::exists(path, ec)) break;
    }
  } catch (const std::exception&) {
    // Damage is reported when the entries are processed.
  }
}

std::optional<std::string> Session::PasswordFor(FileData* file) {
  if (password_) return password_;
  if (!request_.password.empty()) {
    password_ = Utf8ToAnsi(request_.password);
    return password_;
  }
  global_->decryptPassword = nullptr;
  int answer = CallOrStop(global_->request, kTypeArchivedFile, kRequestPassword, file);
  if (answer != kAnswerContinue || !global_->decryptPassword || !*global_->decryptPassword) {
    return std::nullopt;
  }
  password_ = Utf8ToAnsi(global_->decryptPassword);
  return password_;
}

void Session::WrongPassword(EntrySource* raw, FileData* file, bool solid) {
  // A password that came from the request callback is asked for again at the next encrypted
  // entry.
  password_.reset();
  FileError(kErrorWrongPassword, file);
  if (solid) {
    // Every later entry builds on this one.
    historyBroken_ = true;
    throw Stop{kErrorWrongPassword};
  }
  if (!raw) return;
  try {
    raw->Drain();
  } catch (const IoError&) {
    ArchiveError(kErrorReadArchive);
    throw Stop{kErrorReadArchive};
  } catch (const FormatError&) {
    ArchiveError(kErrorArchiveBroken);
    throw Stop{kErrorArchiveBroken};
  }
}

Entry::Entry(const EntryHeader& e) : header(e), name(AnsiToUtf8(e.rawName)) {
  file.sourceFileName = name.c_str();
  file.destinationFileName = destination.c_str();
  file.flags = e.flags;
  file.crc32 = e.crc;
  file.method = e.method;
  file.dictionarySize = e.DictionarySize();
  file.compressedSize = e.packSize;
  file.size = e.size;
  file.dosTime = e.dosTime;
  file.attributes = e.attributes;
}

void Entry::SetDestination(std::string path) {
  destination = std::move(path);
  file.destinationFileName = destination.c_str();
}

std::optional<fs::path> Session::TargetOf(Entry& entry) {
  std::string entryName = entry.name;
  if (request_.excludePath) {
    if (entry.header.IsDirectory()) return std::nullopt;
    size_t cut = entryName.find_last_of("/\\");
    if (cut != std::string::npos) entryName = entryName.substr(cut + 1);
  }
  std::string why;
  std::optional<fs::path> target =
      ResolveUnder(PathFromUtf8(request_.destinationDir), entryName, &why);
  if (!target) {
    FileError(kErrorCreate, &entry.file);
    return std::nullopt;
  }
  entry.SetDestination(PathToUtf8(*target));
  return target;
}

void Session::MakeDirectory(const fs::path& target) {
  behind_->MakeFolder(entries_, target, std::nullopt);
}

bool Session::MayReplace(const fs::path& target, FileData* file) {
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  if (!fs::exists(st)) return true;
  if (fs::is_directory(st)) {
    FileError(kErrorNameUsedByDirectory, file);
    return false;
  }
  const bool readOnly = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
  int answer = CallOrStop(global_->request, kTypeArchivedFile,
                          readOnly ? kRequestOverwriteSystemFile : kRequestOverwrite, file);
  return answer != kAnswerNo;
}

void Session::StartWriting(const fs::path& target) {
  behind_->BeginFile(entries_, target);
  writing_ = true;
}

void Session::Hand(const Entry& entry) {
  Handed& h = handed_.emplace_back(Handed{entries_++, entry.name, entry.destination, entry.file});
  h.file.sourceFileName = h.name.c_str();
  h.file.destinationFileName = h.destination.c_str();
}

Session::Handed* Session::FrontHanded(size_t number) {
  while (!handed_.empty() && handed_.front().number < number) handed_.pop_front();
  return !handed_.empty() && handed_.front().number == number ? &handed_.front() : nullptr;
}

void Session::CatchUp() {
  for (const WriteBehind::Outcome& o : behind_->TakeFinished()) {
    Handed* h = FrontHanded(o.entry);
    if (o.ok()) {
      if (h) Call(global_->state, kTypeArchivedFile, kStateFilePlaced, &h->file);
      continue;
    }
    // The codes the entry would have met writing in place: a full disk as such, a folder that
    // cannot be made, a file that cannot be created, or its data that cannot be written.
    uint32_t code = kErrorWrite;
    if (o.kind == WriteFailure::kDiskFull) {
      code = kErrorDiskSpace;
    } else if (h && (h->file.attributes & kAttributeDirectory)) {
      code = kErrorCreate;
    } else if (o.kind == WriteFailure::kCreate || o.kind == WriteFailure::kFolder) {
      code = kErrorOpenForWriting;
    }
    // A call ended by this error leaves no file after it; else the writing goes on.
    abandon_ = true;
    FileError(code, h ? &h->file : nullptr);
    abandon_ = false;
    behind_->GoOn();
  }
}

void Session::Settle() {
  if (!behind_) return;
  behind_->Stop(!abandon_);
  for (const WriteBehind::Outcome& o : behind_->TakeFinished()) {
    Handed* h = FrontHanded(o.entry);
    if (o.ok() && h) Call(global_->state, kTypeArchivedFile, kStateFilePlaced, &h->file);
  }
}

std::optional<uint32_t> Session::Decode(Entry& entry, ByteSource* source, EntrySource& raw) {
  const EntryHeader& e = entry.header;
  FileData* file = &entry.file;
  ProgressData& p = progress_;
  p.fileSize = e.size;
  p.fileCompressedSize = e.packSize;
  p.fileProcessedSize = 0;
  uint32_t crc = kCrcStart;
  std::vector<unsigned char> buf(kChunk);
  try {
    // Stored entries go through the decoder too: later entries of a solid archive may refer
    // to their bytes.
    decoder_.BeginEntry(source, e.size, e.method, (e.params & 15) + 10);
    uint64_t left = e.size;
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
      size_t got = decoder_.Read(buf.data(), want);
      if (got == 0) throw FormatError("entry data ends early");
      crc = AceCrc32(crc, buf.data(), got);
      // A failed write drops the file; the data are still decoded for the entries after it.
      if (writing_) {
        behind_->Write(buf.data(), got);
        CatchUp();  // a failure of an earlier file holds the writing until it is answered
      }
      left -= got;
      p.fileProcessedSize += got;
      p.totalProcessedSize += got;
      if (entry.wanted) CallOrStop(global_->state, kTypeProgress, kStateProgress, file, &p);
    }
    // Let the source move over the rest of the data (encryption padding, last volume piece).
    raw.Drain();
  } catch (const IoError&) {
    DropFile();
    ArchiveError(kErrorReadArchive);
    throw Stop{kErrorReadArchive};
  } catch (const FormatError& error) {
    DropFile();
    // Deciphered with a wrong key, data looks damaged or in an unknown mode.
    if (e.Encrypted()) {
      WrongPassword(&raw, file, entry.solid);
      return std::nullopt;
    }
    historyBroken_ = true;
    if (dynamic_cast<const UnsupportedMethod*>(&error)) {
      FileError(kErrorMethod, file);
      throw Stop{kErrorMethod};
    }
    ArchiveError(kErrorArchiveBroken);
    throw Stop{kErrorArchiveBroken};
  }
  return crc;
}

void Session::Finish(Entry& entry, bool crcOk) {
  const EntryHeader& e = entry.header;
  FileData* file = &entry.file;
  if (!crcOk && e.Encrypted()) {
    DropFile();
    return WrongPassword(nullptr, file, entry.solid);
  }
  if (!crcOk) crcFailed_ = true;
  if (entry.wanted) CallOrStop(global_->state, kTypeCrcCheck, kStateCrcCheck, file, nullptr, crcOk);
  if (!writing_) return;
  if (!crcOk) {
    DropFile();
    return;
  }
  EntryMeta meta;
  meta.modified = FileTimeFromDos(e.dosTime);
  meta.readOnly = e.attributes & kAttributeReadOnly;
  behind_->Commit(meta);
  writing_ = false;
}

void Session::ProcessEntry(const EntryHeader& e) {
  Entry entry(e);
  FileData* file = &entry.file;

  const bool extracting = operation_ == kOperationExtract;
  entry.wanted =
      CallOrStop(global_->state, kTypeArchivedFile, kStateStartFile, file) == kAnswerContinue;
  if (operation_ == kOperationList) return;

  std::optional<fs::path> target;
  if (extracting && entry.wanted) target = TargetOf(entry);
  if (e.IsDirectory()) {
    if (target) {
      MakeDirectory(*target);
      Hand(entry);
    }
    return;
  }

  // In a solid archive every entry has to be decoded to keep the dictionary complete, even
  // one that is skipped.
  entry.solid = volume_->Main().Solid();
  if (!entry.wanted && !entry.solid && !e.ContinuesInNext()) return;
  if (e.Solid() && historyBroken_ && e.method != 0) {
    // The entries it builds on could not be decoded.
    FileError(kErrorArchiveBroken, file);
    if (!e.ContinuesInNext()) return;
    entry.wanted = false;
  }
  if (e.method > kMethodBlocked) {
    FileError(kErrorMethod, file);
    historyBroken_ = true;
    if (e.ContinuesInNext()) EntrySource(*this, e).Drain();
    return;
  }

  if (target && !MayReplace(*target, file)) target.reset();
  if (extracting && !target) entry.wanted = false;

  EntrySource raw(*this, e);
  std::optional<DecryptingSource> decrypted;
  ByteSource* source = &raw;
  if (e.Encrypted()) {
    if (!entry.wanted && !entry.solid) {
      // Only the remaining pieces of a split entry get here; move over them.
      raw.Drain();
      return;
    }
    const std::optional<std::string> password = PasswordFor(file);
    if (!password) {
      historyBroken_ = true;
      return;
    }
    source = &decrypted.emplace(&raw, DeriveAceKey(*password));
  }

  // Whatever ends the entry early (a stop from a callback, damaged data), its unfinished file
  // goes.
  DiscardUnfinished guard(*this);
  if (extracting && entry.wanted && target) {
    StartWriting(*target);
    Hand(entry);
  }
  const std::optional<uint32_t> crc = Decode(entry, source, raw);
  if (!crc) return;
  Finish(entry, *crc == raw.LastPiece().crc);
}

int Session::Run() {
  struct SettleAtEnd {
    Session& session;
    ~SettleAtEnd() { session.Settle(); }
  } settle{*this};
  try {
    OpenVolume(firstPath_);
    if (operation_ != kOperationList) ScanTotals();
    bool any = false;
    for (;;) {
      EntryHeader e;
      bool has;
      try {
        has = volume_->NextEntry(e);
      } catch (const IoError&) {
        ArchiveError(kErrorReadArchive);
        return kErrorReadArchive;
      } catch (const FormatError&) {
        ArchiveError(kErrorArchiveBroken);
        return kErrorArchiveBroken;
      }
      if (!has) {
        if (MoveToNextVolume(false)) continue;
        break;
      }
      if (e.ContinuedFromPrevious()) {
        // The tail of an entry begun in an earlier volume: the set does not start here.
        if (volumesOpened_ == 1) {
          ArchiveError(kErrorArchiveBroken);
          return kErrorArchiveBroken;
        }
        continue;  // begun in a volume that is missing
      }
      any = true;
      if (behind_) CatchUp();
      if (operation_ == kOperationList && e.ContinuesInNext()) {
        ProcessEntry(e);
        // Move over its remaining pieces.
        EntrySource raw(*this, e);
        unsigned char buf[4096];
        while (raw.Read(buf, sizeof(buf)) > 0) {
        }
        continue;
      }
      ProcessEntry(e);
    }
    if (!any && lastError_ == kResultOk) {
      ArchiveError(kErrorNoFiles);
      return kErrorNoFiles;
    }
    // Every file in place before the call ends, and told of.
    if (behind_) {
      while (!behind_->Finish()) CatchUp();
      CatchUp();
    }
  } catch (const Stop& s) {
    return s.code;
  } catch (const std::bad_alloc&) {
    Call(global_->error, kTypeGlobal, kErrorMemory);
    return kErrorMemory;
  }
  if (lastError_ != kResultOk) return lastError_;
  return crcFailed_ ? kResultCrcErrors : kResultOk;
}

class BuiltinLibrary : public AceLibrary {
 public:
  int InitDll(GlobalData* init) override {
    global_ = init;
    return init ? 0 : -1;
  }
  int Extract(const std::string& archivePath, const ExtractRequest& request) override {
    if (!global_) return -1;
    return Session(global_, kOperationExtract, archivePath, request).Run();
  }
  int Test(const std::string& archivePath, const ExtractRequest& request) override {
    if (!global_) return -1;
    return Session(global_, kOperationTest, archivePath, request).Run();
  }
  std::string Name() const override { return "built-in"; }
  bool TellsPlacedFiles() const override { return true; }

 private:
  GlobalData* global_ = nullptr;
};

}  // namespace

std::unique_ptr<AceLibrary> MakeBuiltinAceLibrary() {
  return std::make_unique<BuiltinLibrary>();
}

int BuiltinList(GlobalData* init, const std::string& archivePath) {
  return Session(init, kOperationList, archivePath, ExtractRequest{}).Run();
}

int BuiltinTest(GlobalData* init, const std::string& archivePath, const std::string& password) {
  ExtractRequest r;
  r.password = password;
  return Session(init, kOperationTest, archivePath, r).Run();
}

std::unique_ptr<AceLibrary> LoadAceLibrary(const std::string& directory) {
  if (auto external = LoadExternalAceLibrary(directory)) return external;
  return MakeBuiltinAceLibrary();
}

int AceExtract(AceLibrary& library, const std::string& archivePath,
               const std::string& destinationDir, const std::string& password, bool excludePath) {
  ExtractRequest r;
  r.destinationDir = destinationDir;
  r.password = password;
  r.excludePath = excludePath;
  return library.Extract(archivePath, r);
}

#ifndef _WIN32
std::unique_ptr<AceLibrary> LoadExternalAceLibrary(const std::string&, std::string* why) {
  if (why) *why = "external ACE libraries can only be loaded on Windows";
  return nullptr;
}
#endif

}  // namespace qm::engines::ace
