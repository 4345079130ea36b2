// The destination window's rules: the space a package needs and the space the chosen drive
// has, recomputed whenever the window becomes active, and the folder the user picks or types.
#include <charconv>

#include "base/text.h"
#include "install/folder_rules.h"
#include "install/installation.h"

namespace qm::install {

namespace {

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

}  // namespace

std::string Installation::SizeText(int64_t kilobytes) const {
  return catalogue::FormatSizeText(kilobytes, cat_.LanguageTexts, numberFormat_);
}

int64_t Installation::FreeKilobytes(const std::string& path) {
  // The volume the folder lies on: a drive, or a network share. A relative folder has none.
  const std::string root = VolumeRoot(path);
  std::optional<uint64_t> free = root.empty() ? std::nullopt : os_.files->FreeBytes(root);
  const int64_t kb = free ? static_cast<int64_t>(*free / 1024) : 0;
  return kb == 0 ? 1 : kb;
}

void Installation::Activate() {
  if (!state_.kind) return;
  state_.canStart = false;
  DestinationView& dest = *views_.destination;
  dest.SetFolderEditable(true);
  dest.ShowSpaceAvailable("");
  dest.ShowSpaceRequired("");
  progress_.Reset();
  os_.files->ChangeDirectory(session_.StartDir);

  const engines::PackageKind kind = *state_.kind;
  std::optional<int64_t> size = ParseInt64(state_.entry.Size);
  state_.requiredKB = size.value_or(0);
  engines::PackageReader* reader = readers_.For(kind);
  bool usable = true;
  if (kind == engines::PackageKind::kAce && !reader) {
    ShowError(ReaderMissingText(kind));
    state_.stopped = true;
    return;
  }
  if (kind == engines::PackageKind::kRar && !size) {
    // Without a size in the catalogue the package's entries are added up.
    if (!reader) {
      ShowError(ReaderMissingText(kind));
      usable = false;
    } else {
      usable = ListPackage(*reader);
    }
  }
  state_.canStart = usable;
  dest.EnableFinish(usable);
  dest.EnableCancel(true);
  dest.ShowSpaceRequired(SizeText(state_.requiredKB));
  dest.ShowSpaceAvailable(SizeText(FreeKilobytes(state_.folder)));
}

bool Installation::ListPackage(engines::PackageReader& reader) {
  engines::Result result;
  engines::OpenRequest request;
  request.path = state_.package;
  if (!state_.password.empty()) request.password = state_.password;
  std::unique_ptr<engines::Package> package = reader.Open(request, result);
  PackageStep step = PackageStep::kOpen;
  if (package) {
    std::vector<engines::EntryInfo> entries;
    result = package->List(entries);
    step = PackageStep::kHeaders;
    // Each entry counts in whole kilobytes; a listing that broke off keeps what it summed.
    for (const engines::EntryInfo& e : entries)
      state_.requiredKB += static_cast<int64_t>(e.size / 1024);
  }
  if (result.ok()) return true;
  ShowError(FailureText(*state_.kind, step, result, {state_.package, state_.folder, state_.title}));
  return false;
}

void Installation::ChooseFolder(const std::string& path) {
  if (!os_.files->DirectoryExists(path)) return;
  // The program goes into its own folder inside the one picked, not loose into it.
  state_.folder = WithProgramFolder(path, programFolder_);
  DestinationView& dest = *views_.destination;
  dest.ShowFolder(state_.folder);
  const std::string root = VolumeRoot(path);
  std::optional<uint64_t> free = root.empty() ? std::nullopt : os_.files->FreeBytes(root);
  uint64_t mb = free ? *free / 1024 / 1024 : 0;
  if (mb == 0) mb = 1;
  dest.ShowSpaceAvailable(GroupThousands(mb, numberFormat_.thousands) + " " +
                          cat_.LanguageTexts.MB);
}

void Installation::TypeFolder(const std::string& text) {
  state_.folder = text;
}

void Installation::TypingPaused() {
  if (!state_.kind) return;
  views_.destination->ShowSpaceAvailable(SizeText(FreeKilobytes(state_.folder)));
}

void Installation::ChooseDesktopIcon(bool wanted) {
  desktopIcon_ = wanted;
}

void Installation::Dismiss() {
  state_.outcome = Outcome::Dismissed;
  os_.files->ChangeDirectory(session_.StartDir);
  views_.main->Show();
  views_.destination->Hide();
}

}  // namespace qm::install
