// The install command: finding the program's file (on this disc or another), telling its
// kind, and starting it, running its script or opening the destination window.
#include "install/installation.h"

#include <chrono>

#include "base/text.h"
#include "install/folder_rules.h"
#include "script/interpreter.h"
#include "script/path_vars.h"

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
  if (rel.size() >= 2 && rel[1] == ':') return rel;
  if (StartsWith(rel, "\\\\")) return rel;
  if (!rel.empty() && rel[0] == '\\') return root.substr(0, 2) + rel;
  return WithBackslash(root) + rel;
}

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

char DriveLetterOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char c = AsciiUpper(path.substr(0, 1))[0];
    if (c >= 'A' && c <= 'Z') return c;
  }
  return 0;
}

}  // namespace

Installation::Installation(catalogue::Catalogue& cat, session::Session& session,
                           platform::Services os, script::ScriptState& script, Views views,
                           const engines::PackageReaders& readers)
    : cat_(cat),
      session_(session),
      os_(os),
      script_(script),
      views_(views),
      readers_(readers),
      progress_(
          *views.progress, [this](int64_t kb) { return SizeText(kb); }, cat.LanguageTexts.XOFY),
      clock_(SteadySeconds) {
  // The choose-drive list starts on the drive the program runs from.
  if (char c = DriveLetterOf(session_.StartDir)) drive_ = c;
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

script::ScriptContext Installation::ScriptContext() {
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
  return i_.script_.DesktopShortcutCount > 0 && i_.desktopIcon_;
}

std::vector<std::string>* Installation::ScriptWindowsAdapter::UninstallList() {
  return i_.state_.uninstallListOpen ? &i_.state_.uninstallList : nullptr;
}

std::optional<engines::PackageKind> Installation::KindOfFile(const std::string& path) {
  std::string extension;
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("\\/");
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
  auto driveRoot = [&] { return std::string(1, drive_) + ":\\"; };
  state_.outcome = Outcome::NotFound;
  if (files.FileExists(Resolve(start, rel))) {
    root = start;
  } else if (files.FileExists(Resolve(driveRoot(), rel))) {
    if (!driveConfirmed_) return;
    root = driveRoot();
  } else {
    std::string caption = cat_.LanguageTexts.INSERTDISC;
    if (IsDiscNumber(e->DiscNo)) caption += " " + e->DiscNo;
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
  do {
    retry = false;
    Pump();
    const std::string path = Resolve(root, rel);
    if (files.FileExists(path)) {
      if (e->ProgramFile.size() <= 3) break;
      state_.package = path;
      if (std::optional<engines::PackageKind> kind = KindOfFile(path)) {
        Prepare(*kind);
      } else {
        StartFile(root);
      }
      break;
    }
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
  files.ChangeDirectory(start);
}

void Installation::StartFile(const std::string& root) {
  const catalogue::MenuDataRec& e = *cat_.Entry(state_.node);
  const std::string path = Resolve(root, cat_.settings.ArchivePrefix + e.ProgramFile);
  std::string folder = script::FileDirectory(path);
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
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
  script::CheckScript(script_, e.Script);

  DestinationView& dest = *views_.destination;
  const int shortcuts = script_.DesktopShortcutCount;
  dest.ShowDesktopBox(shortcuts > 0, shortcuts > 1 ? t.ADDICONS : t.ADDICON, desktopIcon_);

  if (script_.SkipDefaultAction) {
    state_.outcome = Outcome::ScriptRun;
    RunEntryScript(e.Script);
    return;
  }
  const std::string& title = state_.title;
  dest.ShowTexts(t.TITLE + " - " + title, t.INSTALLTITLE,
                 t.INSTALLSUBTITLE1 + " " + title + " " + t.INSTALLSUBTITLE2);
  views_.progress->ShowTexts(t.TITLE + " - " + title, t.UNPACKTITLE,
                             t.UNPACKSUBTITLE1 + " " + title + " " + t.UNPACKSUBTITLE2);
  state_.kind = kind;
  state_.canStart = false;
  // A password of blanks or "-" means none.
  const std::string trimmed = TrimControl(e.ArchivePassword);
  state_.password = trimmed.empty() || trimmed == "-" ? std::string() : e.ArchivePassword;
  if (passwordOverride_) state_.password = *passwordOverride_;
  ProposeFolder(e.InstallPath);
  if (folderOverride_) {
    if (os_.files->DirectoryExists(*folderOverride_)) dest.BrowseTo(*folderOverride_);
    state_.folder = *folderOverride_;
    dest.ShowFolder(state_.folder);
  }
  state_.entry = e;
  state_.outcome = Outcome::Prepared;
  dest.Show();
  views_.main->Hide();
}

void Installation::ProposeFolder(const std::string& installPath) {
  // A program without an install path of its own (the catalogue's default is "Temp\", a
  // scratch folder others share) goes into the program-files folder, named after the program.
  const std::string given = TrimControl(installPath);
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
  if (programFolder_.empty()) programFolder_ = FolderNameFromCaption(state_.title);
}

}  // namespace qm::install
