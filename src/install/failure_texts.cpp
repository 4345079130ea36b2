/*
 * Turns a reader's failure into the message the user is shown. FailureText walks the constant
 * table kRows in order and takes the first row whose package kind, step bit, failure and write
 * reason all match. Fill then replaces the braced placeholders in that row's text with the entry's
 * name, the package's path or file name, the destination, the reader's reason or the title. When
 * no row matches, a general "Unable to extract" text is filled in the same way. SkippedEntryText
 * and ReaderMissingText build their messages directly, without the table.
 */
#include "install/failure_texts.h"

#include <optional>

#include "base/text.h"
#include "engines/common/safe_path.h"

namespace qm::install {

namespace {

using engines::Failure;
using engines::PackageKind;
using engines::WriteFailure;

// Which steps a row applies to.
enum Steps : unsigned {
  // Each step's bit is 1 shifted by the enumerator's value, so kOpen, kHeaders and kEntry give 1,
  // 2 and 4, and kAnyStep is 7. FailureText tests rows with the same shift, so a new PackageStep
  // needs its bit here and in the rows that should take it.
  kOpenStep = 1u << static_cast<unsigned>(PackageStep::kOpen),
  kHeadersStep = 1u << static_cast<unsigned>(PackageStep::kHeaders),
  kEntryStep = 1u << static_cast<unsigned>(PackageStep::kEntry),
  kPackageSteps = kOpenStep | kHeadersStep,
  kAnyStep = kOpenStep | kHeadersStep | kEntryStep,
};

// One line of the table. It matches when the kind is equal, its steps hold the step's bit, and
// each of failure and write is either empty or equal to the result's.
struct Row {
  PackageKind kind;
  unsigned steps;
  std::optional<Failure> failure;     // nothing: any failure
  std::optional<WriteFailure> write;  // nothing: any reason a write failed
  // {name}: the entry, {archive}: the package's file name, {path}: its full path, {folder}:
  // the destination, {reason}: the reader's words, {title}: the program.
  const char* text;
};

// A row for one failure, for a write that failed for one reason, and for any failure.
constexpr Row On(PackageKind kind, unsigned steps, Failure failure, const char* text) {
  // The write reason is left open, so the row matches this failure whatever reason a write gave.
  return {kind, steps, failure, std::nullopt, text};
}
// Fixes the step to unpacking an entry and the failure to kWrite, the only failure these rows pair
// with a write reason.
constexpr Row OnWrite(PackageKind kind, WriteFailure write, const char* text) {
  return {kind, kEntryStep, Failure::kWrite, write, text};
}
// Matches every failure of its kind and steps, so it belongs after that kind's specific rows or it
// hides them.
constexpr Row OnAny(PackageKind kind, unsigned steps, const char* text) {
  return {kind, steps, std::nullopt, std::nullopt, text};
}

constexpr PackageKind kZip = PackageKind::kZip, kRar = PackageKind::kRar, kAce = PackageKind::kAce;

// The first row that matches is taken, so specific rows come before general ones.
constexpr Row kRows[] = {
    // ZIP packages.
    OnAny(kZip, kPackageSteps, "Unable to extract {path}: {reason}"),
    On(kZip, kEntryStep, Failure::kUnsafeName, "Refused to write {name}: {reason}"),
    OnWrite(kZip, WriteFailure::kDiskFull, "Not enough disk space to write {name}"),
    On(kZip, kEntryStep, Failure::kWrite, "Unable to write {name}: {reason}"),
    On(kZip, kEntryStep, Failure::kPasswordNeeded, "A password is needed for {name}"),
    On(kZip, kEntryStep, Failure::kWrongPassword, "Wrong password for {name}"),
    On(kZip, kEntryStep, Failure::kUnsupported, "Unsupported compression method in {name}"),
    On(kZip, kEntryStep, Failure::kDamaged,
       "The package is damaged: {name} cannot be extracted ({reason})"),
    OnAny(kZip, kEntryStep, "Unable to extract {name}: {reason}"),

    // RAR packages.
    On(kRar, kOpenStep, Failure::kNoMemory,
       "Unable to open rar archive: Not enough memory to initialize data structures!"),
    On(kRar, kOpenStep, Failure::kDamaged, "Unable to open rar archive: Archive header broken!"),
    On(kRar, kOpenStep, Failure::kNotAnArchive,
       "Unable to open rar archive: File is not valid RAR archive!"),
    On(kRar, kOpenStep, Failure::kCannotOpen, "Unable to open rar archive: File open error!"),
    On(kRar, kAnyStep, Failure::kPasswordNeeded, "A password is needed for {archive}"),
    On(kRar, kAnyStep, Failure::kWrongPassword, "Wrong password for {archive}"),
    OnAny(kRar, kOpenStep, "Unable to open rar archive: !"),
    OnAny(kRar, kHeadersStep, "Header file broken!"),
    OnWrite(kRar, WriteFailure::kDiskFull, "Not enough disk space to write {name}"),
    OnWrite(kRar, WriteFailure::kReadOnly, "Unable to overwrite {folder}\\{name}!"),
    OnWrite(kRar, WriteFailure::kWrite, "Unable to write {name}"),
    OnWrite(kRar, WriteFailure::kReplace, "Unable to write {name}"),
    On(kRar, kEntryStep, Failure::kWrite, "Unable to create {name}"),
    On(kRar, kEntryStep, Failure::kUnsafeName, "Refused to write {name}: {reason}"),
    On(kRar, kEntryStep, Failure::kNoMemory, "Not enough memory to extract {name}"),
    On(kRar, kEntryStep, Failure::kUnsupported, "Unsupported compression method in {name}"),
    On(kRar, kEntryStep, Failure::kMissingVolume,
       "Unable to open the next volume of {archive} for {name}"),
    On(kRar, kEntryStep, Failure::kCannotOpen, "Unable to read {archive} while extracting {name}"),
    On(kRar, kEntryStep, Failure::kDamaged,
       "An Error occured during extracting of {name}!\r\nRARProcessFile: 12"),
    OnAny(kRar, kEntryStep, "Unable to extract {name}: {reason}"),

    // ACE packages.
    On(kAce, kAnyStep, Failure::kNoMemory, "Error: not enough memory"),
    On(kAce, kOpenStep, Failure::kCannotOpen, "could not open archive {path} for reading"),
    On(kAce, kAnyStep, Failure::kCannotOpen, "error reading from archive {path}"),
    On(kAce, kPackageSteps, Failure::kNotAnArchive, "file is not an ACE archive: {path}"),
    On(kAce, kPackageSteps, Failure::kUnsupported,
       "this Dll version is not able to handle the archive {path}"),
    On(kAce, kPackageSteps, Failure::kDamaged, "archive {path} is broken"),
    On(kAce, kEntryStep, Failure::kDamaged, "CRC-check error"),
    On(kAce, kEntryStep, Failure::kUnsupported, "compression method not known to this Dll version"),
    On(kAce, kEntryStep, Failure::kWrongPassword, "wrong password for {name}"),
    On(kAce, kEntryStep, Failure::kPasswordNeeded, "A password is needed for {name}"),
    OnWrite(kAce, WriteFailure::kDiskFull, "not enough space to extract {name}"),
    OnWrite(kAce, WriteFailure::kCreate, "error opening {name} for writing"),
    OnWrite(kAce, WriteFailure::kWrite, "error writing {name}"),
    OnWrite(kAce, WriteFailure::kReplace, "error writing {name}"),
    On(kAce, kEntryStep, Failure::kWrite, "creation of {name} failed (write-protection?)"),
    On(kAce, kEntryStep, Failure::kUnsafeName, "Refused to write {name}: {reason}"),
    // A volume the user did not give, and whatever else stops an ACE package.
    OnAny(kAce, kAnyStep,
          "The installation of {title} is incomplete: the package could not be extracted "
          "completely."),
};

// The part after the last "\" or "/", or the whole path when there is neither: "D:\pkg\game.rar"
// gives "game.rar".
std::string FileNameOf(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string Fill(std::string text, const engines::Result& r, const FailureSubject& s) {
  // {name} is the entry passed through PrintableName and shown with backslashes; {archive} is only
  // the package's file name, while {path} is its full path.
  const std::pair<const char*, std::string> values[] = {
      {"{name}", ReplaceAll(engines::PrintableName(r.entry), "/", "\\")},
      {"{archive}", FileNameOf(s.package)},
      {"{path}", s.package},
      {"{folder}", s.destination},
      {"{reason}", r.reason},
      {"{title}", s.title},
  };
  // One pass, so a value that holds a placeholder's spelling is not filled in again.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool filled = false;
    // Only a "{" can begin a placeholder. A key longer than the text that is left simply fails to
    // compare equal.
    if (text[i] == '{') {
      for (const auto& [key, value] : values) {
        // With entry "a/b.txt" and reason "{path}", "Unable to write {name}: {reason}" becomes
        // "Unable to write a\b.txt: {path}", because the inserted reason is never scanned again.
        if (text.compare(i, std::char_traits<char>::length(key), key) == 0) {
          out += value;
          i += std::char_traits<char>::length(key);
          filled = true;
          break;
        }
      }
    }
    // A "{" that begins no known key, such as "{x}", is copied unchanged.
    if (!filled) out += text[i++];
  }
  return out;
}

}  // namespace

std::string FailureText(PackageKind kind, PackageStep step, const engines::Result& result,
                        const FailureSubject& subject) {
  // An entry without a name has nothing to show in its place.
  if (result.failure == Failure::kUnsafeName && result.entry.empty())
    return "Refused to write an entry without a name";
  // kHeaders gives 2, which kPackageSteps (3) and kAnyStep (7) hold but kEntryStep (4) does not.
  const unsigned stepBit = 1u << static_cast<unsigned>(step);
  // Order decides: a RAR kWrite failure with reason kDiskFull while unpacking an entry meets its
  // OnWrite disk-space row before the general "Unable to create {name}" row.
  for (const Row& row : kRows) {
    if (row.kind != kind || (row.steps & stepBit) == 0) continue;
    if (row.failure && *row.failure != result.failure) continue;
    if (row.write && *row.write != result.write) continue;
    return Fill(row.text, result, subject);
  }
  // Each of the three kinds in the table ends with catch-all rows covering every step, so this
  // text is reached only for a kind the table does not name.
  return Fill("Unable to extract {path}: {reason}", result, subject);
}

// Both names are shown as Fill shows {name}. The reader's `why` goes in unchanged, followed by a
// full stop.
std::string SkippedEntryText(const engines::EntryInfo& entry, const std::string& why) {
  auto shown = [](const std::string& name) {
    return ReplaceAll(engines::PrintableName(name), "/", "\\");
  };
  return "The link " + shown(entry.name) + " to " + shown(entry.linkTarget) +
         " was left out: " + why + ".";
}

std::string ReaderMissingText(PackageKind kind) {
  switch (kind) {
    case PackageKind::kZip:
      return "UnzDll.dll not found!";
    case PackageKind::kRar:
      return "Unrar.dll not found!";
    case PackageKind::kAce:
      return "Unacev2.dll not found!";
  }
  // A value outside the listed enumerators gives an empty message.
  return {};
}

}  // namespace qm::install
