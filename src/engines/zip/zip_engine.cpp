/*
 * ZipEngine opens a fresh ZipArchive for every operation and acts on it. Extract and Test share
 * Run, which picks the entries, sends the total size, then hands each one to ExtractEntry.
 * ExtractEntry either decodes the entry into a discarding sink or writes it through writer_ under
 * ExtrBaseDir. ExtractToMemory decodes the first matching file into a string. Every operation
 * clears errCode_ and errMessage_ first. busy_ turns nested calls into no-ops, and cancel_ is
 * polled both between entries and inside the decode callbacks.
 */
#include "engines/zip/zip_engine.h"

#include <zlib.h>

#include <filesystem>

#include "base/text.h"
#include "engines/common/entry_writer.h"
#include "engines/common/file_time.h"
#include "engines/common/safe_path.h"
#include "engines/zip/crypto.h"
#include "engines/zip/entry_file.h"

namespace qm::engines::zip {

namespace fs = std::filesystem;

namespace {

// Sets the flag for the guard's lifetime and clears it on every return from Run or
// ExtractToMemory, early ones included.
struct BusyGuard {
  explicit BusyGuard(bool& b) : busy(b) { busy = true; }
  ~BusyGuard() { busy = false; }
  bool& busy;
};

// Treats '\' as '/' and folds only ASCII 'a'..'z' to upper case, so other bytes, such as UTF-8
// sequences, must match exactly.
bool SameChar(char a, char b) {
  if (a == '\\') a = '/';
  if (b == '\\') b = '/';
  if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
  if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
  return a == b;
}

// NewFile progress events carry the name with backslash separators.
std::string WithBackslashes(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace

bool MatchEntryPattern(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative wildcard match with one backtracking point.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  // Example: pattern "a*c" against "abbc". 'a' matches, and '*' records starP=1, starN=1. 'c' then
  // fails on 'b' twice, each failure restarting at p=2 with n one further. It finally matches at
  // n=3, leaving p=3 and n=4.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameChar(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match nothing, so "abc" matches "abc*". Success requires the whole pattern to
  // be used.
  return p == pattern.size();
}

void ZipEngine::SetError(ZipErr code, const std::string& message) {
  errCode_ = code;
  errMessage_ = message;
}

void ZipEngine::Report(const std::string& text) {
  // The message stays in errMessage_ either way; it is only shown when a ShowError hook exists and
  // the engine is not Unattended.
  if (!Unattended && ShowError) ShowError(text);
}

void ZipEngine::Progress(ProgressType type, const std::string& name, int64_t size) {
  if (OnProgress) OnProgress(type, name, size);
}

bool ZipEngine::Matches(const std::string& name) const {
  for (const std::string& pattern : FSpecArgs)
    if (MatchEntryPattern(pattern, name)) return true;
  return false;
}

std::vector<std::string> ZipEngine::PasswordCandidates() const {
  return PasswordVariants(Password);
}

bool ZipEngine::Load() {
  errCode_ = ZipErr::kOk;
  errMessage_.clear();
  // Only the first character of the runtime zlib version is compared with the header's.
  if (!EnsureCrypto() || zlibVersion()[0] != ZLIB_VERSION[0]) {
    SetError(ZipErr::kCrypto, "The ZIP engine cannot start: its libraries are not usable.");
    Report(errMessage_);
    return false;
  }
  return true;
}

bool ZipEngine::OpenArchive(ZipArchive& archive) {
  std::string why;
  if (!archive.Open(PathFromUtf8(ZipFileName), &why)) {
    SetError(ZipErr::kOpenArchive, ZipFileName + ": " + why);
    return false;
  }
  return true;
}

std::vector<ZipEntry> ZipEngine::List() {
  errCode_ = ZipErr::kOk;
  errMessage_.clear();
  ZipArchive archive;
  if (!OpenArchive(archive)) return {};
  return archive.entries();
}

int ZipEngine::Extract() {
  return Run(Mode::kExtract);
}
int ZipEngine::Test() {
  return Run(Mode::kTest);
}

int ZipEngine::Run(Mode mode) {
  // Returns without touching errCode_ or cancel_, so the outer operation's state survives.
  if (busy_) return 0;  // a nested call; the running operation keeps its state
  BusyGuard guard(busy_);
  cancel_ = false;
  errCode_ = ZipErr::kOk;
  errMessage_.clear();

  ZipArchive archive;
  if (!OpenArchive(archive)) {
    Report(errMessage_);
    return 0;
  }
  std::vector<size_t> selected;
  uint64_t total = 0;
  for (size_t i = 0; i < archive.entries().size(); ++i) {
    const ZipEntry& e = archive.entries()[i];
    // Test takes every entry and ignores FSpecArgs. Folders are selected but add nothing to the
    // total.
    if (mode == Mode::kTest || Matches(e.name)) {
      selected.push_back(i);
      if (!e.isDirectory) total += e.size;
    }
  }
  if (selected.empty()) {
    SetError(ZipErr::kNothingToDo, "Nothing to do: no entry matches.");
    return 0;
  }
  if (mode == Mode::kExtract) {
    std::error_code ec;
    // The error from create_directories is ignored; the is_directory check decides.
    fs::create_directories(PathFromUtf8(ExtrBaseDir), ec);
    if (!fs::is_directory(PathFromUtf8(ExtrBaseDir), ec)) {
      SetError(ZipErr::kDestination, "Cannot create the folder " + ExtrBaseDir);
      Report(errMessage_);
      return 0;
    }
  }

  writer_.ForgetFolders();
  Progress(ProgressType::TotalSize2Process, "", static_cast<int64_t>(total));
  int done = 0;
  size_t failed = 0;
  std::string problems;
  for (size_t index : selected) {
    if (cancel_) break;
    EntryResult r = ExtractEntry(archive, index, mode == Mode::kTest);
    // A cancelled entry ends the loop without an OnEntry call for it.
    if (r.status == EntryResult::Status::kCancelled) break;
    if (r.status == EntryResult::Status::kOk) {
      // In Extract only files count, while in Test every passing entry counts, folders included.
      // The count is returned even when some entries failed.
      if (!r.isDirectory || mode == Mode::kTest) ++done;
    } else if (r.status != EntryResult::Status::kSkippedExisting) {
      // Only the first ten failures are listed. Files skipped because they exist count neither as
      // done nor as failed.
      if (++failed <= 10) problems += "\n" + PrintableName(r.name) + ": " + r.message;
    }
    if (OnEntry) OnEntry(r);
    if (PumpMessages) PumpMessages();
  }
  Progress(ProgressType::EndOfBatch, "", 0);
  if (cancel_) {
    SetError(ZipErr::kCancelled, "Cancelled.");
  } else if (failed) {
    if (failed > 10) problems += "\n...";
    SetError(ZipErr::kEntryFailed, std::to_string(failed) + " of " +
                                       std::to_string(selected.size()) + " entries of " +
                                       ZipFileName + " failed:" + problems);
    Report(errMessage_);
  }
  return done;
}

// Extracts entry `index`, or with `test` only decodes and checks it.
EntryResult ZipEngine::ExtractEntry(ZipArchive& archive, size_t index, bool test) {
  const ZipEntry& e = archive.entries()[index];
  EntryResult r;
  r.name = e.name;
  r.size = e.size;
  r.isDirectory = e.isDirectory;
  auto passwords = PasswordCandidates();
  auto decodeFailed = [&](EntryError err, const std::string& detail) {
    // A decode that stopped because of a cancel is reported as kCancelled, which makes Run stop.
    r.status = cancel_ ? EntryResult::Status::kCancelled : EntryResult::Status::kDecodeError;
    r.decodeError = err;
    r.message = detail.empty() ? EntryErrorText(err) : detail;
  };

  // Test decodes fully to check CRC or authentication, discarding the data. It pumps messages
  // after each block.
  if (test) {
    std::string detail;
    EntryError err = archive.Decode(
        index, passwords,
        [&](const uint8_t*, size_t) {
          if (PumpMessages) PumpMessages();
          return !cancel_;
        },
        &detail);
    if (err != EntryError::kNone) decodeFailed(err, detail);
    return r;
  }

  std::string why;
  auto rel = SanitizeEntryName(e.name, &why);
  std::optional<fs::path> target;
  if (rel) {
    std::string use = *rel;
    if (!ExtrOptions.dirNames) {
      // Without dirNames, a folder entry returns kOk untouched; Run does not count it in Extract
      // mode.
      if (e.isDirectory) return r;  // folders are not recreated
      // Keeps the text after the last '/', so "a/b/c.txt" becomes "c.txt". When there is no '/',
      // rfind gives npos, and npos+1 wraps to 0, keeping the whole name.
      use = use.substr(use.rfind('/') + 1);
    }
    target = ResolveUnder(PathFromUtf8(ExtrBaseDir), use, &why);
  }
  if (!target) {
    r.status = EntryResult::Status::kUnsafeName;
    r.message = "unsafe name refused (" + why + ")";
    return r;
  }
  std::error_code ec;
  if (e.isDirectory) {
    if (!writer_.MakeFolder(*target)) {
      r.status = EntryResult::Status::kWriteError;
      r.writeFailure = WriteFailure::kFolder;
      r.message = "cannot create the folder";
    }
    return r;
  }

  Progress(ProgressType::NewFile, WithBackslashes(e.name), static_cast<int64_t>(e.size));
  // symlink_status does not follow a link at the target, so the link itself counts as existing. An
  // existing directory never blocks the write.
  auto st = fs::symlink_status(*target, ec);
  if (!ExtrOptions.overWrite && fs::exists(st) && !fs::is_directory(st)) {
    r.status = EntryResult::Status::kSkippedExisting;
    r.message = "exists, not replaced";
    return r;
  }
  writer_.SetReadOnlyFiles(ExtrOptions.readOnlyFiles);
  EntryFileResult written =
      WriteEntryFile(archive, index, passwords, *target, writer_, [&](size_t n) {
        Progress(ProgressType::ProgressUpdate, "", static_cast<int64_t>(n));
        if (PumpMessages) PumpMessages();
        return !cancel_;
      });
  if (written.write != WriteFailure::kNone) {
    r.status = EntryResult::Status::kWriteError;
    r.writeFailure = written.write;
    r.message = "write error: " + written.writeReason;
  } else if (written.decode != EntryError::kNone) {
    decodeFailed(written.decode, written.detail);
  }
  return r;
}

std::optional<std::string> ZipEngine::ExtractToMemory(const std::string& name) {
  if (busy_) return std::nullopt;
  BusyGuard guard(busy_);
  cancel_ = false;
  errCode_ = ZipErr::kOk;
  errMessage_.clear();
  ZipArchive archive;
  if (!OpenArchive(archive)) return std::nullopt;
  for (size_t i = 0; i < archive.entries().size(); ++i) {
    const ZipEntry& e = archive.entries()[i];
    // Only the first non-directory entry whose name matches is decoded; later matches are never
    // tried.
    if (e.isDirectory || !MatchEntryPattern(name, e.name)) continue;
    std::string data;
    // The reservation is capped at 64 MiB, so a huge declared size is not allocated up front; the
    // string still grows as needed.
    data.reserve(static_cast<size_t>(std::min<uint64_t>(e.size, 64u << 20)));
    std::string detail;
    EntryError err = archive.Decode(
        i, PasswordCandidates(),
        [&](const uint8_t* p, size_t n) {
          data.append(reinterpret_cast<const char*>(p), n);
          return !cancel_;
        },
        &detail);
    if (err != EntryError::kNone) {
      if (cancel_) {
        SetError(ZipErr::kCancelled, "Cancelled.");
      } else {
        SetError(ZipErr::kEntryFailed, PrintableName(e.name) + ": " + detail);
        Report(errMessage_);
      }
      return std::nullopt;
    }
    return data;
  }
  // A missing entry sets the error but is not reported through ShowError.
  SetError(ZipErr::kNothingToDo, name + ": no such entry");
  return std::nullopt;
}

}  // namespace qm::engines::zip
