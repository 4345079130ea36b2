// The ZIP engine: one object that serves every caller (packages, the resource archive and its
// icons, screenshots, More files). Set the properties, then call an operation. Everything runs
// on the calling thread; progress events arrive on it, and the message pump hook runs between
// blocks so a Cancel button stays usable.
//
// Typical uses:
//   Probe:            ZipEngine z; z.Unattended = true; bool ok = z.Load();
//   Member to memory: z.ZipFileName = res; z.Password = pwd; auto data =
//   z.ExtractToMemory("a.ico"); Member to a dir:  z.FSpecArgs = {"unrar.dll"}; z.ExtrOptions =
//   {.overWrite = true};
//                     z.ExtrBaseDir = tempDir; z.Extract();
//   Whole package:    z.FSpecArgs = {"*.*"}; z.ExtrOptions = {.dirNames = true, .overWrite = true};
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engines/common/entry_writer.h"
#include "engines/zip/zip_archive.h"

namespace qm::engines::zip {

// Kinds of progress notification, in the engine's order. Extraction sends TotalSize2Process
// once, then NewFile and ProgressUpdate for each file, then EndOfBatch.
enum class ProgressType {
  NewFile,         // name: entry name with "\" separators; size: its uncompressed size
  ProgressUpdate,  // size: bytes just written
  EndOfBatch,      // the extraction ended
  TotalFiles2Process,
  TotalSize2Process,  // size: uncompressed bytes of the entries to extract
  NewExtra,
  ExtraUpdate,
};

struct ExtractOptions {
  bool dirNames = false;   // recreate the stored folders (otherwise only the file names)
  bool overWrite = false;  // replace existing files (otherwise they are kept)
  // With overWrite: whether a read-only file is replaced too, or fails the entry (a write
  // error with WriteFailure::kReadOnly).
  ReadOnlyFiles readOnlyFiles = ReadOnlyFiles::kReplace;
};

// Error codes of the last operation (ErrCode); 0 means success.
enum class ZipErr {
  kOk = 0,
  kOpenArchive,  // the archive cannot be opened or is not a readable ZIP
  kEntryFailed,  // at least one entry failed (see the per-entry results)
  kNothingToDo,  // no entry matched FSpecArgs
  kCancelled,    // stopped by Cancel()
  kCrypto,       // the crypto library cannot be initialised
  kDestination,  // the destination folder cannot be created
};

// What happened to one entry during Extract or Test.
struct EntryResult {
  enum class Status { kOk, kSkippedExisting, kUnsafeName, kDecodeError, kWriteError, kCancelled };
  std::string name;  // UTF-8, as stored (PrintableName gives it for messages)
  Status status = Status::kOk;
  EntryError decodeError = EntryError::kNone;
  // With kWriteError: what went wrong (WriteFailure::kDiskFull for a full disk).
  WriteFailure writeFailure = WriteFailure::kNone;
  std::string message;  // empty when kOk
  uint64_t size = 0;
  bool isDirectory = false;
};

class ZipEngine {
 public:
  // Properties set by the caller.
  std::string ZipFileName;  // UTF-8 path
  std::string Password;     // UTF-8; empty for none
  std::string ExtrBaseDir;  // UTF-8 path
  ExtractOptions ExtrOptions;
  // Entries to extract: "*.*" (or "*") for all, otherwise names or wildcard patterns matched
  // against the whole stored name without regard to ASCII case, "/" and "\" alike.
  std::vector<std::string> FSpecArgs;
  bool Unattended = false;  // true: never show messages

  std::function<void(ProgressType type, const std::string& name, int64_t size)> OnProgress;
  // Called once per finished entry of Extract or Test (for tools that print one line each).
  std::function<void(const EntryResult&)> OnEntry;

  // Platform services. PumpMessages processes pending window messages; ShowError shows an
  // error message box. Both may be empty.
  std::function<void()> PumpMessages;
  std::function<void(const std::string& text)> ShowError;

  ZipEngine() = default;
  ZipEngine(const ZipEngine&) = delete;
  ZipEngine& operator=(const ZipEngine&) = delete;

  // While an operation runs (Busy()), calls from nested handlers do nothing and return no
  // result.
  // Makes the engine ready and reports whether it can extract (its libraries work).
  bool Load();
  // Extracts the FSpecArgs entries of ZipFileName under ExtrBaseDir. Returns the number of
  // files written; ErrCode() tells whether everything succeeded.
  int Extract();
  // Checks every entry (data and CRC / authentication) without writing anything. Returns the
  // number of entries that passed.
  int Test();
  // Decodes entry `name` (matched as a FSpecArgs pattern; the first match) into memory. No
  // result when the archive or the entry is missing or the entry fails its checks.
  std::optional<std::string> ExtractToMemory(const std::string& name);
  // Reads the list of entries; empty with ErrCode() set when the archive is unreadable.
  std::vector<ZipEntry> List();

  ZipErr ErrCode() const { return errCode_; }
  const std::string& ErrMessage() const { return errMessage_; }
  bool Busy() const { return busy_; }
  // Asks a running operation to stop at its next block; it then returns with kCancelled.
  void Cancel() { cancel_ = true; }

 private:
  enum class Mode { kExtract, kTest };
  int Run(Mode mode);
  bool OpenArchive(ZipArchive& archive);
  void SetError(ZipErr code, const std::string& message);
  void Report(const std::string& text);
  void Progress(ProgressType type, const std::string& name, int64_t size);
  bool Matches(const std::string& name) const;
  std::vector<std::string> PasswordCandidates() const;
  EntryResult ExtractEntry(ZipArchive& archive, size_t index, bool test);

  EntryWriter writer_;
  ZipErr errCode_ = ZipErr::kOk;
  std::string errMessage_;
  bool busy_ = false;
  std::atomic<bool> cancel_{false};
};

// Matches a FSpecArgs pattern ("*" and "?" wildcards, ASCII case ignored, "/" equal to "\")
// against an entry name.
bool MatchEntryPattern(const std::string& pattern, const std::string& name);

}  // namespace qm::engines::zip
