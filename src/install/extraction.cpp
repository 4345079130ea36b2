// Start: the checks of the folder and the space, the folder made, the switch to the progress
// window and the package unpacked through its reader; Cancel.
#include "base/text.h"
#include "install/folder_rules.h"
#include "install/installation.h"
#include "install/uninstall_registration.h"
#include "script/interpreter.h"

namespace qm::install {

namespace {

// An entry's name as the user sees it: "\" between folders, a folder without its last "\".
std::string ShownName(const engines::EntryInfo& e) {
  std::string name = ReplaceAll(e.name, "/", "\\");
  if (e.isDirectory && name.size() > 1 && name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace

// The questions a package asks while it is unpacked. ACE packages ask the user for each next
// volume and for a password; the others find their volumes by name and take the password given.
// Reading the headers before unpacking asks nobody.
class Installation::Questions : public engines::PackageQuestions {
 public:
  explicit Questions(Installation& i) : i_(i) {}
  std::optional<std::string> NextVolume(const std::string& path, bool exists) override {
    if (listing || i_.state_.kind != engines::PackageKind::kAce)
      return PackageQuestions::NextVolume(path, exists);
    if (!i_.views_.prompts->AskYesNo(i_.messageTitle_, "ready to process next volume"))
      return std::nullopt;
    return path;
  }
  std::optional<std::string> Password(const std::string& entry, bool) override {
    if (listing || i_.state_.kind != engines::PackageKind::kAce) return std::nullopt;
    return i_.AskPassword(entry);
  }

  bool listing = false;

 private:
  Installation& i_;
};

// What the reader reports while it unpacks.
class Installation::Events : public engines::ExtractionEvents {
 public:
  explicit Events(Installation& i) : i_(i) {}
  void EntryBegins(const engines::EntryInfo& entry) override {
    currentSize = entry.size;
    i_.EntryBegins(entry);
  }
  void Progress(uint64_t bytes) override { i_.EntryProgress(bytes); }
  void EntrySkipped(const engines::EntryInfo& entry, const std::string& why) override {
    i_.EntrySkipped(entry, why);
  }
  bool CancelRequested() override { return i_.state_.cancelRequested; }

  uint64_t currentSize = 0;

 private:
  Installation& i_;
};

std::optional<std::string> Installation::AskPassword(const std::string& entry) {
  std::optional<std::string> answer = views_.prompts->AskPassword(
      "Enter password for " + ReplaceAll(entry, "/", "\\"), "Enter password", state_.password);
  state_.password = answer.value_or(std::string());
  if (state_.password.empty()) return std::nullopt;
  return state_.password;
}

bool Installation::NoRoomFor(uint64_t bytes) {
  // The entry's partial copy is gone by now, so this is the room it had. The folder itself is
  // asked, so a drive mounted into a folder counts as well.
  const std::string& d = state_.destination;
  std::optional<uint64_t> free =
      os_.files->FreeBytes(!d.empty() && d.back() == '\\' ? d : d + "\\");
  return free && *free < bytes;
}

void Installation::SwitchToProgress() {
  views_.destination->Hide();
  if (!script_.NoProgressWindow) views_.progress->Show();
}

void Installation::EndFailed() {
  state_.outcome = Outcome::Failed;
  views_.destination->Hide();
  views_.main->Show();
  state_.stopped = true;
  views_.progress->Hide();
}

void Installation::Start() {
  if (!state_.kind || !state_.canStart) return;
  DestinationView& dest = *views_.destination;
  platform::FileSystem& files = *base_.files;
  state_.uninstallList.clear();
  state_.uninstallListOpen = true;
  state_.warnings.clear();
  files.ChangeDirectory(session_.StartDir);
  state_.outcome = Outcome::Refused;
  struct End {
    Installation& i;
    ~End() {
      i.os_.files->ChangeDirectory(i.session_.StartDir);
      i.state_.uninstallList.clear();
      i.state_.uninstallListOpen = false;
    }
  } end{*this};

  std::string d = state_.folder;
  // A drive's root keeps its backslash: "D:" alone would name the drive's current folder.
  if (d.size() > 3 && d.back() == '\\') d.pop_back();
  state_.folder = d;
  dest.ShowFolder(d);
  // Each refusal leaves the folder field as the user left it, to be corrected.
  if (std::optional<std::string> refusal = FolderRefusal(d, files, programFolder_)) {
    ShowError(*refusal);
    return;
  }

  // One installation at a time into a folder, across every running Setup.
  std::unique_ptr<platform::FolderHold> hold = files.HoldFolder(d);
  if (!hold) {
    ShowError("Another installation is writing into " + d +
              " at this moment. Please wait until it has finished, or choose another folder.");
    return;
  }

  // Space, in bytes: the package and the uninstall support. When the drive cannot tell its
  // free space, less than one megabyte is never refused.
  const uint64_t package =
      state_.requiredKB > 0 ? static_cast<uint64_t>(state_.requiredKB) * 1024 : 0;
  const uint64_t needed = package + UninstallSupportBytes(Registration(), files);
  const std::optional<uint64_t> freeBytes = files.FreeBytes(VolumeRoot(d));
  if (freeBytes ? *freeBytes <= needed : state_.requiredKB >= 1024) {
    const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
    ShowError(t.DISKFREELOW + "\r\n\r\n" + t.SPACEREQ + ": " +
              SizeText(static_cast<int64_t>((needed + 1023) / 1024)) + "\r\n" + t.SPACEAVAIL +
              ": " + SizeText(freeBytes ? static_cast<int64_t>(*freeBytes / 1024) : 0));
    return;
  }
  if (!AskAboutOtherCopies(d)) return;

  state_.destination = d;
  if (!BeginJournal()) return;
  if (!MakeFolder(*os_.files, d)) {
    std::string text = "Unable to create the directory " + d;
    if (files.LastFailureWasAccessDenied())
      text +=
          "\r\n\r\nYou do not have the rights to create a folder there. Please choose a folder "
          "you may write to, for example one in your own user folder.";
    UndoInstallation(false);
    ShowError(text);
    return;
  }

  const engines::PackageKind kind = *state_.kind;
  engines::PackageReader* reader = readers_.For(kind);
  if (!reader || (kind == engines::PackageKind::kZip && !session_.ZipAvailable)) {
    UndoInstallation(false);
    ShowError(ReaderMissingText(kind));
    return;
  }

  dest.SetFolderEditable(false);
  state_.outcome = Outcome::Failed;  // until finishing says otherwise
  state_.stopped = false;
  state_.cancelRequested = false;
  timerTicks_ = 0;
  dest.SetTimer(true);
  views_.progress->EnableCancel(true);
  SwitchToProgress();
  Extract(*reader);
  dest.SetTimer(false);
  Finish();
}

void Installation::Extract(engines::PackageReader& reader) {
  Questions questions(*this);
  engines::OpenRequest request;
  request.path = state_.package;
  request.questions = &questions;
  if (!state_.password.empty()) request.password = state_.password;
  engines::Result result;
  std::unique_ptr<engines::Package> package = reader.Open(request, result);
  if (!package) return ReportFailure(PackageStep::kOpen, result);
  std::vector<engines::EntryInfo> entries;
  questions.listing = true;
  result = package->List(entries);
  questions.listing = false;
  if (!result.ok()) return ReportFailure(PackageStep::kHeaders, result);
  uint64_t total = 0;
  for (const engines::EntryInfo& e : entries) total += e.size;
  progress_.Begin(*state_.kind, state_.requiredKB, total, clock_());

  // One record for every file and folder the package will make.
  if (recorder_ && !recorder_->PlanPackage(state_.destination, entries)) {
    const std::string where = journal_->path();
    const journal::Remains left = UndoInstallation();
    ShowError("The installation's changes cannot be recorded in " + where + "." + UndoneText(left));
    return EndFailed();
  }

  listedFolders_.clear();
  lastPump_ = clock_() - kUnpackPumpSeconds;
  Events events(*this);
  engines::ExtractOptions options;
  options.destination = state_.destination;
  options.observer = recorder_.get();
  result = package->Extract(options, events);
  listedFolders_.clear();
  if (state_.cancelRequested || result.failure == engines::Failure::kCancelled) {
    // Finishing must not run the script over an installation that is undone.
    state_.cancelRequested = true;
    UndoInstallation();
    // RAR packages say that they stopped; the others go back without a word.
    if (state_.kind == engines::PackageKind::kRar) ShowInformation(cat_.LanguageTexts.CANCELMSG);
    return;
  }
  if (result.ok()) return;
  // Not every system says that its disk is full (Wine may not pass the reason on); a drive
  // without room for the entry tells it as well. A read-only file in the way is its own reason.
  if (result.failure == engines::Failure::kWrite &&
      result.write != engines::WriteFailure::kDiskFull &&
      result.write != engines::WriteFailure::kReadOnly && NoRoomFor(events.currentSize))
    result.write = engines::WriteFailure::kDiskFull;
  ReportFailure(result.entry.empty() ? PackageStep::kHeaders : PackageStep::kEntry, result);
}

void Installation::ReportFailure(PackageStep step, const engines::Result& result) {
  const journal::Remains left = UndoInstallation();
  ShowError(
      FailureText(*state_.kind, step, result, {state_.package, state_.destination, state_.title}) +
      UndoneText(left));
  EndFailed();
}

void Installation::EntryBegins(const engines::EntryInfo& entry) {
  const std::string name = ShownName(entry);
  progress_.EntryBegins(name, entry.size);
  if (script_.FullUninstall) {
    if (state_.kind == engines::PackageKind::kZip) {
      // A ZIP package's folders are listed once each, before the first of their files.
      size_t slash = entry.isDirectory ? name.size() : name.rfind('\\');
      std::string folder =
          slash == std::string::npos ? std::string() : name.substr(0, slash) + "\\";
      if (!folder.empty() &&
          std::find(listedFolders_.begin(), listedFolders_.end(), folder) == listedFolders_.end()) {
        listedFolders_.push_back(folder);
        state_.uninstallList.push_back(folder);
      }
      if (!entry.isDirectory) state_.uninstallList.push_back(name);
    } else {
      state_.uninstallList.push_back(name);
    }
  }
  PumpWhileUnpacking();
}

void Installation::EntryProgress(uint64_t bytes) {
  progress_.Progress(bytes, timerTicks_, clock_());
  PumpWhileUnpacking();
}

void Installation::EntrySkipped(const engines::EntryInfo& entry, const std::string& why) {
  const std::string text = SkippedEntryText(entry, why);
  state_.warnings.push_back(text);
  views_.progress->ShowWarning(text);
}

void Installation::Cancel() {
  if (!running_ || state_.cancelRequested || askingToCancel_) return;
  askingToCancel_ = true;
  const bool yes = views_.prompts->AskYesNoDefaultNo(
      messageTitle_, "Cancel the installation? Everything it has done so far will be undone.");
  askingToCancel_ = false;
  if (!yes || !running_) return;
  state_.cancelRequested = true;
  views_.progress->EnableCancel(false);
}

}  // namespace qm::install
