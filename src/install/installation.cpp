// The install command: finding the program's file (on this disc or another), telling its
// kind, and starting it, running its script or opening the destination window.
#include "install/installation.h"

#include <chrono>
#include <ctime>

#include "base/text.h"
#include "install/folder_rules.h"
#include "install/uninstall_registration.h"
#include "script/interpreter.h"
#include "script/path_vars.h"
#include "uninstall/manifest.h"

namespace qm::install {

namespace {

bool IsDiscNumber(const std::string& discNo) {
  return !discNo.empty() && discNo != "-";
}

std::string WithBackslash(const std::string& dir) {
  return !dir.empty() && dir.back() == '\\' ? dir : dir + "\\";
}

// `rel` taken relative to the folder `root`, as the file system would resolve it with `root`
// as current directory.
std::string Resolve(const std::string& root, const std::string& rel) {
  // A path with a drive letter ("D:\SETUP.ZIP", and also "D:SETUP.ZIP") is returned unchanged,
  // whatever `root` is.
  if (rel.size() >= 2 && rel[1] == ':') return rel;
  if (StartsWith(rel, "\\\\")) return rel;
  // A path rooted without a drive takes the drive of `root`: root "E:\Games" and rel "\SETUP.ZIP"
  // give "E:\SETUP.ZIP".
  if (!rel.empty() && rel[0] == '\\') return root.substr(0, 2) + rel;
  // Anything else goes below `root`: "E:\Games" and "Chess\a.zip" give "E:\Games\Chess\a.zip";
  // WithBackslash keeps "E:\" from becoming "E:\\".
  return WithBackslash(root) + rel;
}

// Seconds of the steady clock, which system clock changes do not move; only differences between
// two readings mean anything, as PumpWhileUnpacking uses them.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The buffer holds the eight digits and the terminator; when localtime gives nothing, the date is
// an empty string.
std::string LocalDate() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  char text[16] = "";
  if (local) std::strftime(text, sizeof text, "%Y%m%d", local);
  return text;
}

std::string FolderOfFile(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Why the program's file cannot be used although something of its name is at `path`: a
// folder, or a link whose target is not there. Empty when it is a file, or when nothing is
// there (the file is then looked for on another disc).
std::string NoFileThere(platform::FileSystem& files, const std::string& path) {
  // The folder test comes first, so a folder of that name is reported as a folder even when it is
  // also a link.
  if (files.DirectoryExists(path)) return "it is a folder, not a file";
  // A reparse point whose head cannot be read, even for zero bytes, is counted as a link to a
  // missing target.
  if (files.IsReparsePoint(path) && !files.ReadHead(path, 0))
    return "it is a link to a file that is not there";
  return {};
}

// The upper-cased letter of a "x:" path; 0 for any other path and for a non-letter such as "1:",
// so callers can test the result directly in an `if`.
char DriveLetterOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char c = AsciiUpper(path.substr(0, 1))[0];
    if (c >= 'A' && c <= 'Z') return c;
  }
  return 0;
}

}  // namespace

// base_ and os_ both start as the given services. The progress display formats sizes through
// SizeText, so it uses whatever number format is set later.
Installation::Installation(catalogue::Catalogue& cat, session::Session& session,
                           platform::Services os, script::ScriptState& script, Views views,
                           const engines::PackageReaders& readers)
    : cat_(cat),
      session_(session),
      base_(os),
      os_(os),
      script_(script),
      views_(views),
      readers_(readers),
      progress_(
          *views.progress, [this](int64_t kb) { return SizeText(kb); }, cat.LanguageTexts.XOFY),
      clock_(SteadySeconds),
      today_(LocalDate) {
  // The choose-drive list starts on the drive the program runs from.
  if (char c = DriveLetterOf(session_.StartDir)) drive_ = c;
  // Reading the uninstall entries here lets InstalledFolder answer before any installation has
  // run.
  RefreshInstalled();
}

void Installation::RefreshInstalled() {
  installed_.Refresh(os_, cat_, session_.CatalogueFile);
}

ProgramIdentity Installation::Identity() const {
  // The identity comes from state_.node, so it is only meaningful once Begin has set the node.
  return IdentityOf(cat_, session_.CatalogueFile, state_.node);
}

void Installation::Record(const std::string& kind, const std::string& text) {
  // Without a record callback the note is dropped.
  if (record_) record_(kind, text);
}

bool Installation::RunUninstaller(const UninstallEntry& copy, bool silent) {
  // The uninstaller runs in its own folder, with "/S" only when silent. The final argument is
  // true, which the header describes as waiting for it to end.
  os_.shell->ExecuteFile("open", copy.uninstaller, silent ? "/S" : "",
                         FolderOfFile(copy.uninstaller), platform::ShowMode::Normal, true);
  os_.files->ChangeDirectory(session_.StartDir);
  const std::string key = std::string(uninstall::kUninstallKey) + "\\" + copy.key;
  // Success is judged only by the registry. Only NoKey counts as gone; a value found, a missing
  // value or any other status means the copy is still installed.
  const bool gone = os_.registry->ReadString(copy.root, key, "UninstallString").status ==
                    platform::RegRead::NoKey;
  RefreshInstalled();
  return gone;
}

bool Installation::AskAboutInstalledCopy(std::optional<std::string>& folder) {
  const std::vector<UninstallEntry> copies = InstalledCopies(ReadUninstallEntries(os_), Identity());
  // With no copy installed, `folder` is left as it is and installing goes on.
  if (copies.empty()) return true;
  // Only the first matching copy is asked about; Yes is the default answer.
  const UninstallEntry& copy = copies.front();
  using Choice = Prompts::Choice;
  const Choice choice = views_.prompts->AskYesNoCancel(
      messageTitle_,
      state_.title + " is installed in " + copy.folder +
          ".\r\n\r\nYes: install it again into that folder\r\nNo: uninstall it\r\n"
          "Cancel: leave it as it is",
      Choice::Yes);
  switch (choice) {
    case Choice::Yes:
      Record("information", state_.title + " is installed in " + copy.folder +
                                ": it is installed again into that folder.");
      folder = copy.folder;
      return true;
    case Choice::No:
      state_.outcome = RunUninstaller(copy, false) ? Outcome::Uninstalled : Outcome::Dismissed;
      return false;
    case Choice::Cancel:
      state_.outcome = Outcome::Dismissed;
      return false;
  }
  // Reached only by a choice outside the three cases, which ends the installation without setting
  // an outcome.
  return false;
}

bool Installation::AskAboutOtherCopies(const std::string& folder) {
  using Choice = Prompts::Choice;
  for (const UninstallEntry& copy : InstalledCopies(ReadUninstallEntries(os_), Identity())) {
    // A copy in the target folder is skipped: AskAboutInstalledCopy already offered to install
    // over it.
    if (SameFolder(copy.folder, folder)) continue;
    const Choice choice = views_.prompts->AskYesNoCancel(
        messageTitle_,
        state_.title + " is installed in " + copy.folder +
            " as well.\r\n\r\nYes: uninstall it from there first\r\n"
            "No: keep it; each copy keeps its own uninstaller\r\nCancel: do not install now",
        Choice::No);
    if (choice == Choice::Cancel) return false;
    if (choice == Choice::No) {
      Record("information",
             state_.title + " stays installed in " + copy.folder + " as well, with its own entry.");
      continue;
    }
    // Here the uninstaller runs silently because the user has already agreed. A copy that stays
    // registered stops the whole installation before anything is made.
    if (!RunUninstaller(copy, true)) {
      ShowError(state_.title + " could not be uninstalled from " + copy.folder +
                ". Nothing was installed.");
      return false;
    }
    Record("information", state_.title + " was uninstalled from " + copy.folder + ".");
  }
  return true;
}

Installation::~Installation() = default;

void Installation::ShowError(const std::string& text) {
  os_.dialogs->ShowError(messageTitle_, text);
}

void Installation::ShowInformation(const std::string& text) {
  os_.dialogs->ShowInformation(messageTitle_, text);
}

void Installation::Pump() {
  os_.pump->ProcessMessages();
}

void Installation::PumpWhileUnpacking() {
  const double now = clock_();
  // If lastPump_ is 10.00, a call at 10.01 returns and one at 10.02 pumps. A clock that went
  // backwards (now < lastPump_) pumps at once and restarts the interval.
  if (now >= lastPump_ && now - lastPump_ < kUnpackPumpSeconds) return;
  lastPump_ = now;
  Pump();
}

script::ScriptContext Installation::ScriptContext() {
  // A fresh context is built on every call from references, so scripts see the current selection
  // (node and folder) and the current window adapter.
  return script::ScriptContext{cat_, session_, selection_, os_, script_, scriptWindows_};
}

bool Installation::RunEntryScript(const std::string& script) {
  try {
    script::ScriptContext ctx = ScriptContext();
    script::RunScript(ctx, script);
    return true;
  } catch (const std::exception& e) {
    os_.dialogs->ShowError(cat_.LanguageTexts.ErrorCaption, e.what());
    return false;
  }
}

void Installation::ScriptWindowsAdapter::SetStatusText(const std::string& text) {
  statusText = text;
  i_.views_.progress->ShowStatus(text);
}

bool Installation::ScriptWindowsAdapter::DesktopIconWanted() const {
  // The icon is wanted only when the checked script declared at least one desktop shortcut and the
  // box is ticked.
  return i_.script_.DesktopShortcutCount > 0 && i_.desktopIcon_;
}

std::vector<std::string>* Installation::ScriptWindowsAdapter::UninstallList() {
  // Scripts get the list only while state_.uninstallListOpen is set; at any other time they get
  // nullptr.
  return i_.state_.uninstallListOpen ? &i_.state_.uninstallList : nullptr;
}

std::optional<engines::PackageKind> Installation::KindOfFile(const std::string& path) {
  std::string extension;
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("\\/");
  // The extension counts only after the last separator, so "C:\v1.2\SETUP" has none; upper-casing
  // lets ".zip" match ".ZIP".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    extension = AsciiUpper(path.substr(dot));
  if (extension == ".ZIP") return engines::PackageKind::kZip;
  if (extension == ".RAR") return engines::PackageKind::kRar;
  if (extension == ".ACE") return engines::PackageKind::kAce;
  if (extension != ".QM") return std::nullopt;
  // A ".QM" file is a package when its first bytes say so.
  std::optional<std::string> head = os_.files->ReadHead(path, 14);
  if (!head) return std::nullopt;
  const std::string& b = *head;
  if (b.size() >= 4 && b.compare(0, 4, "Rar!") == 0) return engines::PackageKind::kRar;
  if (b.size() >= 2 && b.compare(0, 2, "PK") == 0) return engines::PackageKind::kZip;
  if (b.size() >= 14 && b.compare(7, 7, "**ACE**") == 0) return engines::PackageKind::kAce;
  return std::nullopt;
}

void Installation::Begin(int node) {
  state_.outcome = Outcome::None;
  // A negative node or a node without an entry leaves the outcome None. From the search on, it
  // stays NotFound until a later step sets another.
  if (node < 0) return;
  const catalogue::MenuDataRec* e = cat_.Entry(node);
  if (!e) return;
  state_.node = node;
  state_.title = cat_.tree.nodes[static_cast<size_t>(node)].text;
  platform::FileSystem& files = *os_.files;
  const std::string& start = session_.StartDir;
  const std::string rel = cat_.settings.ArchivePrefix + e->ProgramFile;

  // Where the file is: here, on the drive chosen before, or on a drive the user now chooses.
  std::string root;
  // The lambda reads drive_ each time it is called, so after the chooser it gives the newly chosen
  // drive.
  auto driveRoot = [&] { return std::string(1, drive_) + ":\\"; };
  state_.outcome = Outcome::NotFound;
  const bool named = !e->ProgramFile.empty() && e->ProgramFile != "-";
  // A folder or a broken link found at the start path ends the search at once with an error; the
  // chooser is never shown.
  if (const std::string why = named ? NoFileThere(files, Resolve(start, rel)) : std::string();
      !why.empty()) {
    // Another disc would not help.
    ShowError("Unable to open " + Resolve(start, rel) + ": " + why + ".");
    return;
  }
  // Search order: the start folder, then the drive chosen before, then a new choice from the user.
  if (files.FileExists(Resolve(start, rel))) {
    root = start;
  } else if (files.FileExists(Resolve(driveRoot(), rel))) {
    // The earlier drive is used only if the user confirmed it in a chooser before; otherwise Begin
    // ends here with NotFound and shows nothing.
    if (!driveConfirmed_) return;
    root = driveRoot();
  } else {
    std::string caption = cat_.LanguageTexts.INSERTDISC;
    if (IsDiscNumber(e->DiscNo)) caption += " " + e->DiscNo;
    // The answer is kept for later installations even when the user cancels.
    const ChooseDriveView::Answer answer = views_.chooseDrive->Ask(caption, drive_);
    drive_ = answer.drive;
    driveConfirmed_ = answer.confirmed;
    if (!driveConfirmed_) {
      files.ChangeDirectory(start);
      return;
    }
    root = driveRoot();
  }
  state_.sourceRoot = root;
  files.ChangeDirectory(root);

  bool retry = false;
  // The loop repeats only when the user confirms the insert-disc prompt. The root is not chosen
  // again, so the disc must go into the same drive.
  do {
    retry = false;
    Pump();
    const std::string path = Resolve(root, rel);
    if (files.FileExists(path)) {
      // A program file name of three characters or fewer is found but neither prepared nor
      // started; the outcome stays NotFound.
      if (e->ProgramFile.size() <= 3) break;
      state_.package = path;
      if (std::optional<engines::PackageKind> kind = KindOfFile(path)) {
        Prepare(*kind);
      } else {
        StartFile(root);
      }
      break;
    }
    // An entry with no program file ends quietly as NotFound.
    if (e->ProgramFile.empty() || e->ProgramFile == "-") {
      Pump();
      break;
    }
    if (IsDiscNumber(e->DiscNo)) {
      retry = views_.prompts->Confirm(
          messageTitle_, "File not found on this disk!\r\n\r\nPlease insert disk " + e->DiscNo +
                             " and try again!");
    } else {
      ShowError("File not found!");
    }
  } while (retry);
  // The current directory goes back to the start folder on every path out of the loop.
  files.ChangeDirectory(start);
}

void Installation::StartFile(const std::string& root) {
  const catalogue::MenuDataRec& e = *cat_.Entry(state_.node);
  const std::string path = Resolve(root, cat_.settings.ArchivePrefix + e.ProgramFile);
  std::string folder = script::FileDirectory(path);
  // The trailing backslash is removed except from a drive's top folder: "C:\" keeps it and
  // "C:\Games\" becomes "C:\Games".
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  // The file is opened by its bare name, with its own folder as the working directory, and without
  // waiting for it, so the script below runs alongside it.
  os_.shell->ExecuteFile("Open", script::FileNameOf(e.ProgramFile), "", folder,
                         platform::ShowMode::Normal, false);
  state_.outcome = Outcome::Started;
  // The script runs while the started program runs.
  const std::string script = e.Script;
  if (!TrimControl(script).empty()) RunEntryScript(script);
  Pump();
}

void Installation::Prepare(engines::PackageKind kind) {
  const catalogue::MenuDataRec& e = *cat_.Entry(state_.node);
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  os_.files->ChangeDirectory(session_.StartDir);
  script_.ResetOptions();
  // CheckScript fills ScriptState (the shortcut count, SkipDefaultAction) after the options are
  // reset, so it must come before the lines that read them.
  script::CheckScript(script_, e.Script);

  DestinationView& dest = *views_.destination;
  const int shortcuts = script_.DesktopShortcutCount;
  dest.ShowDesktopBox(shortcuts > 0, shortcuts > 1 ? t.ADDICONS : t.ADDICON, desktopIcon_);

  if (script_.SkipDefaultAction) {
    state_.outcome = Outcome::ScriptRun;
    RunEntryScript(e.Script);
    return;
  }
  // A folder the command line names wins; else an installed program goes into its folder again.
  std::optional<std::string> folder = folderOverride_;
  // A command-line folder skips the question about an installed copy altogether.
  if (!folder && !AskAboutInstalledCopy(folder)) return;
  const std::string& title = state_.title;
  dest.ShowTexts(t.TITLE + " - " + title, t.INSTALLTITLE,
                 t.INSTALLSUBTITLE1 + " " + title + " " + t.INSTALLSUBTITLE2);
  views_.progress->ShowTexts(t.TITLE + " - " + title, t.UNPACKTITLE,
                             t.UNPACKSUBTITLE1 + " " + title + " " + t.UNPACKSUBTITLE2);
  state_.kind = kind;
  state_.canStart = false;
  // A password of blanks or "-" means none.
  const std::string trimmed = TrimControl(e.ArchivePassword);
  // The trimmed text only decides whether there is a password; the password kept is the untrimmed
  // one. A command-line password, even an empty one, replaces it.
  state_.password = trimmed.empty() || trimmed == "-" ? std::string() : e.ArchivePassword;
  if (passwordOverride_) state_.password = *passwordOverride_;
  ProposeFolder(e.InstallPath);
  // ProposeFolder runs first so that programFolder_ comes from the proposed path, even when
  // UseFolder then puts another folder in its place.
  if (folder) UseFolder(*folder);
  state_.entry = e;
  state_.outcome = Outcome::Prepared;
  dest.Show();
  views_.main->Hide();
}

void Installation::UseFolder(const std::string& folder) {
  // The tree moves only to a folder that exists, but the field shows the folder in any case.
  if (os_.files->DirectoryExists(folder)) views_.destination->BrowseTo(folder);
  state_.folder = folder;
  views_.destination->ShowFolder(folder);
}

void Installation::ProposeFolder(const std::string& installPath) {
  // A program without an install path of its own (the catalogue's default is "Temp\", a
  // scratch folder others share) goes into the program-files folder, named after the program.
  const std::string given = TrimControl(installPath);
  // With no install path of its own, the caption "Marsh Chess" gives "{pf}\Marsh Chess", which
  // ConvertPathPlusVar then expands.
  const std::string path = given.empty() || EqualsNoCase(given, "Temp\\")
                               ? "{pf}\\" + FolderNameFromCaption(state_.title)
                               : installPath;
  script::ScriptContext ctx = ScriptContext();
  const script::ExpandedPath expanded = script::ConvertPathPlusVar(ctx, path);
  std::string p = expanded.result;
  DestinationView& dest = *views_.destination;
  platform::FileSystem& files = *os_.files;
  // The folder goes onto the drive the path names, else onto C:; the tree shows the deepest
  // folder of it that exists.
  char letter = 'C';
  // "D:\Games\Chess" gives letter D and the rest "Games\Chess", so the folder is "D:\Games\Chess".
  // "\Games" and "Games" both become "C:\Games".
  if (p.size() > 2 && p[1] == ':') {
    if (char c = DriveLetterOf(p)) letter = c;
    if (p[2] == '\\') p.erase(0, 3);
  } else if (p.size() > 1 && p[0] == '\\') {
    p.erase(0, 1);
  }
  const std::string root = std::string(1, letter) + ":\\";
  if (files.DirectoryExists(root)) dest.BrowseTo(root);
  if (!expanded.value.empty() && files.DirectoryExists(expanded.value))
    dest.BrowseTo(expanded.value);
  state_.folder = root + p;
  dest.ShowFolder(state_.folder);
  programFolder_ = LastFolderName(state_.folder);
  // A path that has no last part, such as "C:\", falls back to the name made from the caption.
  if (programFolder_.empty()) programFolder_ = FolderNameFromCaption(state_.title);
}

}  // namespace qm::install
