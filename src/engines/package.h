// One contract for every archive reader: the built-in ZIP, RAR and ACE readers and the
// adapters over an external unrar.dll or UnAceV2.dll. The installation and qmtool use only
// this.
//
//   Result r;
//   std::unique_ptr<Package> p = reader.Open({.path = file, .password = pw}, r);
//   if (!p) -> r says why
//   std::vector<EntryInfo> entries;  r = p->List(entries);
//   r = p->Extract({.destination = folder}, events);   // r.ok(), or the failure and its entry
//
// Every call runs on the calling thread and reports back on it, in the package's order; a
// reader may decode or write on other threads meanwhile. Names are UTF-8 with "/" between
// folders, as stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/common/entry_writer.h"

namespace qm::engines {

enum class PackageKind { kZip, kRar, kAce };

// "ZIP", "RAR" or "ACE".
const char* PackageKindName(PackageKind kind);

// Why a call did not succeed.
enum class Failure {
  kNone,
  kCannotOpen,      // the file (or a volume of its set) cannot be opened or read
  kNotAnArchive,    // the file is not a package of the reader's kind
  kDamaged,         // a header or an entry's data is damaged: checksum, truncation, structure
  kPasswordNeeded,  // an encrypted entry (or encrypted headers) and no password
  kWrongPassword,   // the password given does not decrypt it
  kMissingVolume,   // a volume of the set is missing, or the user did not give it
  kUnsupported,     // a compression method or format version the reader cannot decode
  kUnsafeName,      // an entry that would be written outside the destination, or to a name
                    // the system reserves
  kWrite,           // the entry cannot be written; `write` says why
  kNoMemory,
  kCancelled,  // the events asked to stop
};

// A short English name of a failure kind ("damaged data"), for tools and logs.
const char* FailureName(Failure failure);

// How a call ended.
struct Result {
  Failure failure = Failure::kNone;
  WriteFailure write = WriteFailure::kNone;  // with kWrite
  // The entry concerned, as stored; empty when the failure concerns the package as a whole.
  std::string entry;
  // The reader's own words, for logs and tools; may be empty.
  std::string reason;

  bool ok() const { return failure == Failure::kNone; }
};

// What a link entry stands for.
enum class LinkKind {
  kNone,      // a file or a folder
  kSymbolic,  // a symbolic link (or a junction) to a path relative to its own folder
  kHard,      // a hard link to another entry of the package
  kCopy,      // a copy of another entry of the package
};

struct EntryInfo {
  std::string name;   // as stored
  uint64_t size = 0;  // unpacked bytes
  bool isDirectory = false;
  bool encrypted = false;
  // When the package records one that a file can carry.
  std::optional<FileTime> modified;
  // A link entry: its kind and its target as stored. The target of a link that keeps it in
  // its data (a ZIP or RAR 3 symbolic link) is known only once the entry is read, so a
  // listing leaves it empty.
  LinkKind link = LinkKind::kNone;
  std::string linkTarget;
  bool linkToFolder = false;  // the package says the target is a folder
};

// Questions a package may ask while it is opened or read. The defaults ask nobody.
class PackageQuestions {
 public:
  virtual ~PackageQuestions() = default;
  // The next volume of a set is needed. `path` is where the set's naming puts it; `exists`
  // tells whether a file is there. Returns the path to read it from, or nothing to stop
  // (kMissingVolume). By default: `path` when it exists.
  virtual std::optional<std::string> NextVolume(const std::string& path, bool exists) {
    return exists ? std::optional<std::string>(path) : std::nullopt;
  }
  // A password is needed for `entry` (empty: for the package's headers): none was given, or
  // the reader can tell that the one it has is wrong (`wrong`). Returns the password to try,
  // or nothing to give up (kPasswordNeeded, or kWrongPassword after a wrong one). By
  // default: nothing.
  virtual std::optional<std::string> Password(const std::string& entry, bool wrong) {
    (void)entry;
    (void)wrong;
    return std::nullopt;
  }
};

struct OpenRequest {
  std::string path{};
  std::optional<std::string> password{};  // nothing: none given
  PackageQuestions* questions = nullptr;  // nullptr: the defaults
};

// What a reader reports while it extracts or tests.
class ExtractionEvents {
 public:
  virtual ~ExtractionEvents() = default;
  // An entry begins (folders too).
  virtual void EntryBegins(const EntryInfo& entry) { (void)entry; }
  // `bytes` more bytes of the current entry were unpacked (and, when extracting, written).
  virtual void Progress(uint64_t bytes) { (void)bytes; }
  // The entry is done: its file is in place under its name (or its folder exists), or, when
  // testing, its data passed every check. A link entry is done once every file of the
  // package is in place (see Package::Extract).
  virtual void EntryDone(const EntryInfo& entry) { (void)entry; }
  // A link entry that cannot be made here was left out; `why` says so. The extraction goes
  // on: this is a warning, not a failure.
  virtual void EntrySkipped(const EntryInfo& entry, const std::string& why) {
    (void)entry;
    (void)why;
  }
  // Polled between blocks of data and between entries; true stops the call with kCancelled,
  // leaving no partial file.
  virtual bool CancelRequested() { return false; }
};

struct ExtractOptions {
  std::string destination{};  // made when missing
  // A read-only file in the way of an entry: replaced, or kept (the entry fails with kWrite
  // and WriteFailure::kReadOnly).
  ReadOnlyFiles readOnlyFiles = ReadOnlyFiles::kReplace;
  // Told of every folder and file before it is made and of every file before it is replaced,
  // by the readers that write through the entry writer (the external libraries cannot).
  WriteObserver* observer = nullptr;
};

// An open package.
class Package {
 public:
  virtual ~Package() = default;
  // Every entry, in the package's order, without decoding any data.
  virtual Result List(std::vector<EntryInfo>& entries) = 0;
  // Writes every entry under the destination, in the package's order. Stops at the first
  // failure and returns it; the files before it are in place, the failing one is not.
  //
  // Link entries are made after the files, since a link may stand for a file that comes
  // later: a symbolic link becomes a link where the system lets the user make one, else a
  // copy of its target when that is a file of the package; a hard link becomes a hard link
  // to that file, or a copy of it; a copy entry becomes a copy. A link that can be made in
  // none of these ways is left out (EntrySkipped). A link whose target leads out of the
  // destination fails with kUnsafeName. A run that fails or is cancelled makes no link.
  virtual Result Extract(const ExtractOptions& options, ExtractionEvents& events) = 0;
  // Decodes and checks every entry, writing nothing. Stops at the first failure. Names and
  // link targets that Extract would refuse are refused here too.
  virtual Result Test(ExtractionEvents& events) = 0;
};

// Opens packages of one kind: a built-in reader or an adapter over an external library.
class PackageReader {
 public:
  virtual ~PackageReader() = default;
  virtual PackageKind Kind() const = 0;
  // "built-in", or the path of the library it calls.
  virtual std::string Name() const = 0;
  // Opens `request.path`; nullptr, with `result` saying why, when it cannot be read.
  virtual std::unique_ptr<Package> Open(const OpenRequest& request, Result& result) = 0;
};

}  // namespace qm::engines
