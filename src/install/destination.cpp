// The destination window's rules: the space a package needs and the space the chosen drive
// has, recomputed whenever the window becomes active, and the folder picked in the tree.
#include <charconv>

#include "base/text.h"
#include "install/installation.h"

namespace qm::install {

namespace {

// The reason an archive could not be opened, by the reader's result code.
std::string RarOpenReason(int code, const std::string& fallback) {
  switch (code) {
    case engines::rar::kNoMemory:
      return "Not enough memory to initialize data structures";
    case engines::rar::kBadData:
      return "Archive header broken";
    case engines::rar::kBadArchive:
      return "File is not valid RAR archive";
    case engines::rar::kOpenError:
      return "File open error";
    default:
      return fallback;
  }
}

std::optional<int64_t> ParseInt64(const std::string& text) {
  int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// Digits grouped in threes with the user's separator: 12345 gives "12,345".
std::string GroupThousands(uint64_t n, const std::string& separator) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// The root folder of the drive a path's first character names ("C:\\"); empty when that
// character is no drive letter.
std::string DriveRoot(const std::string& path) {
  if (path.empty()) return {};
  const char c = AsciiUpper(path.substr(0, 1))[0];
  if (c < 'A' || c > 'Z') return {};
  return std::string(1, c) + ":\\";
}

}  // namespace

std::string Installation::SizeText(int64_t kilobytes) const {
  return catalogue::FormatSizeText(kilobytes, cat_.LanguageTexts, numberFormat_);
}

int64_t Installation::FreeKilobytes(const std::string& path) {
  const std::string root = DriveRoot(path);
  std::optional<uint64_t> free = root.empty() ? std::nullopt : os_.files->FreeBytes(root);
  const int64_t kb = free ? static_cast<int64_t>(*free / 1024) : 0;
  return kb == 0 ? 1 : kb;
}

void Installation::FormActivate() {
  DestinationView& dest = *views_.destination;
  ProgressView& progress = *views_.progress;
  dest.SetPathReadOnly(false);
  dest.SetSpaceAvailable("");
  dest.SetSpaceRequired("");
  progress.SetCurrentBar(0);
  progress.SetTotalBar(0);
  os_.files->ChangeDirectory(session_.StartDir);

  const std::string archive = PackagePath();
  std::optional<int64_t> size = ParseInt64(state_.EntrySizeText);
  state_.RequiredKB = size.value_or(0);

  bool error = false;
  if (state_.FileExt == kZip) {
    engines::zip::ZipEngine& zip = resources_.Zip();
    zip.ZipFileName = archive;
    zip.Load();
    zip.FSpecArgs = {"*.*"};
    zip.ExtrOptions = engines::zip::ExtractOptions{.dirNames = true, .overWrite = true};
  } else if (state_.FileExt == kAce) {
    if (!engines_.ace) {
      ShowError("Unacev2.dll not found!");
      state_.InstallStopped = true;
      return;
    }
    state_.AceArchivePath = archive;
  } else if (state_.FileExt == kRar) {
    if (!size) error = !ListRarArchive(archive);
  } else {
    ShowError("Please use either ZIP, RAR, or ACE as extension!");
    error = true;
  }

  dest.EnableFinish(true);
  dest.EnableCancel(true);
  progress.SetTotalBar(0);
  progress.SetCurrentFile("");
  progress.SetBytesText("");
  progress.SetTotalText("");
  progress.SetElapsedText("00.00.00");
  progress.SetEstimatedText("00.00.00");
  dest.SetSpaceRequired(SizeText(state_.RequiredKB));
  dest.SetSpaceAvailable(SizeText(FreeKilobytes(dest.PathText())));
  if (error) dest.EnableFinish(false);
}

bool Installation::ListRarArchive(const std::string& archive) {
  if (!engines_.newRar) {
    ShowError("Unrar.dll not found!");
    return false;
  }
  std::unique_ptr<engines::rar::RarBackend> rar = engines_.newRar();
  int r = rar->Open(archive, engines::rar::OpenMode::List);
  if (r != 0) {
    ShowError("Unable to open rar archive: " + RarOpenReason(r, archive) + "!");
    return false;
  }
  if (!state_.PasswordText.empty()) rar->SetPassword(state_.PasswordText);
  bool ok = true;
  for (;;) {
    engines::rar::Header h;
    r = rar->ReadHeader(&h);
    if (r == engines::rar::kEndArchive) break;
    if (r != 0) {
      ShowError("Header file broken!");
      ok = false;
      break;
    }
    // Skipping writes nothing; the folder given is never used.
    int skipped = rar->ProcessFile(engines::rar::kSkip, "c:\\RARTEST", "c:\\RARTEST");
    state_.RequiredKB += static_cast<int64_t>(h.unpackedSize / 1024);
    if (skipped != 0) break;
  }
  if (rar->Close() != 0) {
    ShowError("Unable to close rar archive!");
    ok = false;
  }
  return ok;
}

void Installation::VEComboboxChange(const std::string& path) {
  if (!os_.files->DirectoryExists(path)) return;
  DestinationView& dest = *views_.destination;
  dest.SetPathText(path);
  const std::string root = DriveRoot(path);
  std::optional<uint64_t> free = root.empty() ? std::nullopt : os_.files->FreeBytes(root);
  uint64_t mb = free ? *free / 1024 / 1024 : 0;
  if (mb == 0) mb = 1;
  dest.SetSpaceAvailable(GroupThousands(mb, numberFormat_.thousands) + " " + cat_.LanguageTexts.MB);
}

void Installation::cmdCancelClick() {
  os_.files->ChangeDirectory(session_.StartDir);
  views_.main->ShowMain();
  views_.destination->HideWindow();
}

}  // namespace qm::install
