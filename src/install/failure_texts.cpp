#include "install/failure_texts.h"

#include "base/text.h"
#include "engines/common/safe_path.h"

namespace qm::install {

namespace {

using engines::Failure;
using engines::PackageKind;
using engines::WriteFailure;

// Which steps a row applies to.
enum Steps : unsigned {
  kOpenStep = 1u << static_cast<unsigned>(PackageStep::kOpen),
  kHeadersStep = 1u << static_cast<unsigned>(PackageStep::kHeaders),
  kEntryStep = 1u << static_cast<unsigned>(PackageStep::kEntry),
  kPackageSteps = kOpenStep | kHeadersStep,
  kAnyStep = kOpenStep | kHeadersStep | kEntryStep,
};

struct Row {
  PackageKind kind;
  unsigned steps;
  bool anyFailure;
  Failure failure;
  bool anyWrite;
  WriteFailure write;
  // {name}: the entry, {archive}: the package's file name, {path}: its full path, {folder}:
  // the destination, {reason}: the reader's words, {title}: the program.
  const char* text;
};

constexpr bool kAny = true, kThis = false;

// The first row that matches is taken, so specific rows come before general ones.
constexpr Row kRows[] = {
    // ZIP packages.
    {PackageKind::kZip, kPackageSteps, kAny, {}, kAny, {}, "Unable to extract {path}: {reason}"},
    {PackageKind::kZip,
     kEntryStep,
     kThis,
     Failure::kUnsafeName,
     kAny,
     {},
     "Refused to write {name}: {reason}"},
    {PackageKind::kZip, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kDiskFull,
     "Not enough disk space to write {name}"},
    {PackageKind::kZip,
     kEntryStep,
     kThis,
     Failure::kWrite,
     kAny,
     {},
     "Unable to write {name}: {reason}"},
    {PackageKind::kZip,
     kEntryStep,
     kThis,
     Failure::kPasswordNeeded,
     kAny,
     {},
     "A password is needed for {name}"},
    {PackageKind::kZip,
     kEntryStep,
     kThis,
     Failure::kWrongPassword,
     kAny,
     {},
     "Wrong password for {name}"},
    {PackageKind::kZip,
     kEntryStep,
     kThis,
     Failure::kUnsupported,
     kAny,
     {},
     "Unsupported compression method in {name}"},
    {PackageKind::kZip,
     kEntryStep,
     kThis,
     Failure::kDamaged,
     kAny,
     {},
     "The package is damaged: {name} cannot be extracted ({reason})"},
    {PackageKind::kZip, kEntryStep, kAny, {}, kAny, {}, "Unable to extract {name}: {reason}"},

    // RAR packages.
    {PackageKind::kRar,
     kOpenStep,
     kThis,
     Failure::kNoMemory,
     kAny,
     {},
     "Unable to open rar archive: Not enough memory to initialize data structures!"},
    {PackageKind::kRar,
     kOpenStep,
     kThis,
     Failure::kDamaged,
     kAny,
     {},
     "Unable to open rar archive: Archive header broken!"},
    {PackageKind::kRar,
     kOpenStep,
     kThis,
     Failure::kNotAnArchive,
     kAny,
     {},
     "Unable to open rar archive: File is not valid RAR archive!"},
    {PackageKind::kRar,
     kOpenStep,
     kThis,
     Failure::kCannotOpen,
     kAny,
     {},
     "Unable to open rar archive: File open error!"},
    {PackageKind::kRar,
     kAnyStep,
     kThis,
     Failure::kPasswordNeeded,
     kAny,
     {},
     "A password is needed for {archive}"},
    {PackageKind::kRar,
     kAnyStep,
     kThis,
     Failure::kWrongPassword,
     kAny,
     {},
     "Wrong password for {archive}"},
    {PackageKind::kRar, kOpenStep, kAny, {}, kAny, {}, "Unable to open rar archive: !"},
    {PackageKind::kRar, kHeadersStep, kAny, {}, kAny, {}, "Header file broken!"},
    {PackageKind::kRar, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kDiskFull,
     "Not enough disk space to write {name}"},
    {PackageKind::kRar, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kReadOnly,
     "Unable to overwrite {folder}\\{name}!"},
    {PackageKind::kRar, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kWrite,
     "Unable to write {name}"},
    {PackageKind::kRar, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kReplace,
     "Unable to write {name}"},
    {PackageKind::kRar, kEntryStep, kThis, Failure::kWrite, kAny, {}, "Unable to create {name}"},
    {PackageKind::kRar,
     kEntryStep,
     kThis,
     Failure::kUnsafeName,
     kAny,
     {},
     "Refused to write {name}: {reason}"},
    {PackageKind::kRar,
     kEntryStep,
     kThis,
     Failure::kNoMemory,
     kAny,
     {},
     "Not enough memory to extract {name}"},
    {PackageKind::kRar,
     kEntryStep,
     kThis,
     Failure::kUnsupported,
     kAny,
     {},
     "Unsupported compression method in {name}"},
    {PackageKind::kRar,
     kEntryStep,
     kThis,
     Failure::kMissingVolume,
     kAny,
     {},
     "Unable to open the next volume of {archive} for {name}"},
    {PackageKind::kRar,
     kEntryStep,
     kThis,
     Failure::kCannotOpen,
     kAny,
     {},
     "Unable to read {archive} while extracting {name}"},
    {PackageKind::kRar,
     kEntryStep,
     kThis,
     Failure::kDamaged,
     kAny,
     {},
     "An Error occured during extracting of {name}!\r\nRARProcessFile: 12"},
    {PackageKind::kRar, kEntryStep, kAny, {}, kAny, {}, "Unable to extract {name}: {reason}"},

    // ACE packages.
    {PackageKind::kAce, kAnyStep, kThis, Failure::kNoMemory, kAny, {}, "Error: not enough memory"},
    {PackageKind::kAce,
     kOpenStep,
     kThis,
     Failure::kCannotOpen,
     kAny,
     {},
     "could not open archive {path} for reading"},
    {PackageKind::kAce,
     kAnyStep,
     kThis,
     Failure::kCannotOpen,
     kAny,
     {},
     "error reading from archive {path}"},
    {PackageKind::kAce,
     kAnyStep,
     kThis,
     Failure::kMissingVolume,
     kAny,
     {},
     "could not open archive {path} for reading"},
    {PackageKind::kAce,
     kPackageSteps,
     kThis,
     Failure::kNotAnArchive,
     kAny,
     {},
     "file is not an ACE archive: {path}"},
    {PackageKind::kAce,
     kPackageSteps,
     kThis,
     Failure::kUnsupported,
     kAny,
     {},
     "this Dll version is not able to handle the archive {path}"},
    {PackageKind::kAce,
     kPackageSteps,
     kThis,
     Failure::kDamaged,
     kAny,
     {},
     "archive {path} is broken"},
    {PackageKind::kAce, kEntryStep, kThis, Failure::kDamaged, kAny, {}, "CRC-check error"},
    {PackageKind::kAce,
     kEntryStep,
     kThis,
     Failure::kUnsupported,
     kAny,
     {},
     "compression method not known to this Dll version"},
    {PackageKind::kAce,
     kEntryStep,
     kThis,
     Failure::kWrongPassword,
     kAny,
     {},
     "wrong password for {name}"},
    {PackageKind::kAce,
     kEntryStep,
     kThis,
     Failure::kPasswordNeeded,
     kAny,
     {},
     "A password is needed for {name}"},
    {PackageKind::kAce, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kDiskFull,
     "not enough space to extract {name}"},
    {PackageKind::kAce, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kCreate,
     "error opening {name} for writing"},
    {PackageKind::kAce, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kWrite,
     "error writing {name}"},
    {PackageKind::kAce, kEntryStep, kThis, Failure::kWrite, kThis, WriteFailure::kReplace,
     "error writing {name}"},
    {PackageKind::kAce,
     kEntryStep,
     kThis,
     Failure::kWrite,
     kAny,
     {},
     "creation of {name} failed (write-protection?)"},
    {PackageKind::kAce,
     kEntryStep,
     kThis,
     Failure::kUnsafeName,
     kAny,
     {},
     "creation of {name} failed (write-protection?)"},
    {PackageKind::kAce,
     kAnyStep,
     kAny,
     {},
     kAny,
     {},
     "The installation of {title} is incomplete: the package could not be extracted "
     "completely."},
};

std::string FileNameOf(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string Fill(std::string text, const engines::Result& r, const FailureSubject& s) {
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
    if (text[i] == '{') {
      for (const auto& [key, value] : values) {
        if (text.compare(i, std::char_traits<char>::length(key), key) == 0) {
          out += value;
          i += std::char_traits<char>::length(key);
          filled = true;
          break;
        }
      }
    }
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
  const unsigned stepBit = 1u << static_cast<unsigned>(step);
  for (const Row& row : kRows) {
    if (row.kind != kind || (row.steps & stepBit) == 0) continue;
    if (!row.anyFailure && row.failure != result.failure) continue;
    if (!row.anyWrite && row.write != result.write) continue;
    return Fill(row.text, result, subject);
  }
  return Fill("Unable to extract {path}: {reason}", result, subject);
}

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
  return {};
}

}  // namespace qm::install
