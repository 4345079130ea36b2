#include "install/installation.h"

#include <chrono>

#include "base/text.h"
#include "install/progress.h"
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

}  // namespace

Installation::Installation(catalogue::Catalogue& cat, session::Session& session,
                           session::Resources& resources, platform::Services os,
                           script::ScriptState& script, Views views, Engines engines)
    : cat_(cat),
      session_(session),
      resources_(resources),
      os_(os),
      script_(script),
      views_(views),
      engines_(std::move(engines)),
      clock_(SteadySeconds) {
  aceGlobal_.maxArchiveTestBytes = 0x1FFFF;
  aceGlobal_.maxFileBufferSize = 0x2FFFF;
  aceGlobal_.info = AceInfoCallback;
  aceGlobal_.error = AceErrorCallback;
  aceGlobal_.request = AceRequestCallback;
  aceGlobal_.state = AceStateCallback;
  aceGlobal_.userData = this;
  if (engines_.ace) engines_.ace->InitDll(&aceGlobal_);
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
#pragma push_macro("ERROR")
#undef ERROR
    os_.dialogs->ShowError(cat_.LanguageTexts.ERROR, e.what());
#pragma pop_macro("ERROR")
    return false;
  }
}

void Installation::ScriptWindowsAdapter::SetStatusText(const std::string& text) {
  statusText = text;
  i_.views_.progress->SetStatusText(text);
}

bool Installation::ScriptWindowsAdapter::DesktopIconWanted() const {
  DestinationView& d = *i_.views_.destination;
  return d.DesktopBoxVisible() && d.DesktopBoxTicked();
}

std::vector<std::string>* Installation::ScriptWindowsAdapter::UninstallList() {
  return i_.state_.UninstallListOpen ? &i_.state_.UninstallList : nullptr;
}

int Installation::Selection::SelectedIndex() const {
  return i_.views_.main->SelectedIndex();
}

std::optional<std::string> Installation::Selection::DestinationPath() const {
  return i_.views_.destination->PathText();
}

std::string Installation::PackagePath() const {
  return WithBackslash(state_.SourceRoot) + cat_.settings.ArchivePrefix +
         state_.CurrentEntry.ProgramFile;
}

std::string Installation::DetectFileExt(const std::string& path) {
  std::string kind;
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("\\/");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    kind = AsciiUpper(path.substr(dot));
  if (kind != ".QM") return kind;
  std::optional<std::string> head = os_.files->ReadHead(path, 14);
  if (!head) return kind;
  const std::string& b = *head;
  if (b.size() >= 4 && b.compare(0, 4, "Rar!") == 0) return kRar;
  if (b.size() >= 2 && b.compare(0, 2, "PK") == 0) return kZip;
  if (b.size() >= 14 && b.compare(7, 7, "**ACE**") == 0) return kAce;
  return kind;
}

void Installation::SBInstallClick() {
  state_.LastOutcome = Outcome::None;
  const int index = views_.main->SelectedIndex();
  if (index < 0) return;
  const catalogue::MenuDataRec* e = cat_.Entry(index);
  if (!e) return;
  platform::FileSystem& files = *os_.files;
  const std::string& start = session_.StartDir;
  const std::string rel = cat_.settings.ArchivePrefix + e->ProgramFile;

  // Where the file is: here, on the drive chosen before, or on a drive the user now chooses.
  std::string root;
  ChooseDriveView& chooser = *views_.chooseDrive;
  auto driveRoot = [&] { return std::string(1, chooser.SelectedDrive()) + ":\\"; };
  state_.LastOutcome = Outcome::NotFound;
  if (files.FileExists(Resolve(start, rel))) {
    root = start;
  } else if (files.FileExists(Resolve(driveRoot(), rel))) {
    if (!chooser.Confirmed()) return;
    root = driveRoot();
  } else {
    std::string caption = cat_.LanguageTexts.INSERTDISC;
    if (IsDiscNumber(e->DiscNo)) caption += " " + e->DiscNo;
    chooser.ShowModal(caption);
    if (!chooser.Confirmed()) {
      files.ChangeDirectory(start);
      return;
    }
    root = driveRoot();
  }
  state_.SourceRoot = root;
  files.ChangeDirectory(root);

  bool retry = false;
  do {
    retry = false;
    Pump();
    const std::string path = Resolve(root, rel);
    if (files.FileExists(path)) {
      if (e->ProgramFile.size() <= 3) break;
      const std::string kind = DetectFileExt(path);
      if (kind == kZip || kind == kRar || kind == kAce) {
        PrepareInstall(kind, index);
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
  const catalogue::MenuDataRec* e = cat_.Entry(views_.main->SelectedIndex());
  if (!e) return;
  const std::string path = Resolve(root, cat_.settings.ArchivePrefix + e->ProgramFile);
  std::string folder = script::FileDirectory(path);
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  os_.shell->ExecuteFile("Open", script::FileNameOf(e->ProgramFile), "", folder,
                         platform::ShowMode::Normal, false);
  state_.LastOutcome = Outcome::Started;
  // The script runs while the started program runs.
  const std::string script = e->Script;
  if (!TrimControl(script).empty()) RunEntryScript(script);
  Pump();
}

void Installation::PrepareInstall(const std::string& kind, int index) {
  const catalogue::MenuDataRec& e = *cat_.Entry(index);
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  os_.files->ChangeDirectory(session_.StartDir);
  script_.ResetOptions();
  script::CheckScript(script_, e.Script);

  DestinationView& dest = *views_.destination;
  const int shortcuts = script_.DesktopShortcutCount;
  dest.SetDesktopBox(shortcuts > 0, shortcuts > 1 ? t.ADDICONS : t.ADDICON);

  if (script_.SkipDefaultAction) {
    state_.LastOutcome = Outcome::ScriptRun;
    RunEntryScript(e.Script);
    return;
  }
  const std::string title = views_.main->SelectedTitle();
  state_.EntrySizeText = e.Size;
  state_.ProgramTitle = title;
  dest.SetCaption(t.TITLE + " - " + title);
  dest.SetHeadlines(t.INSTALLTITLE, t.INSTALLSUBTITLE1 + " " + title + " " + t.INSTALLSUBTITLE2);
  ProgressView& progress = *views_.progress;
  progress.SetCaption(t.TITLE + " - " + title);
  progress.SetHeadlines(t.UNPACKTITLE, t.UNPACKSUBTITLE1 + " " + title + " " + t.UNPACKSUBTITLE2);
  state_.FileExt = kind;
  SetArchivePassword(e.ArchivePassword);
  if (passwordOverride_) state_.PasswordText = *passwordOverride_;
  SetInstallPath(e.InstallPath);
  if (folderOverride_) {
    dest.BrowseTo(*folderOverride_);
    dest.SetPathText(*folderOverride_);
  }
  state_.CurrentEntry = e;
  state_.LastOutcome = Outcome::Prepared;
  dest.ShowWindow();
  views_.main->HideMain();
}

void Installation::SetArchivePassword(const std::string& password) {
  const std::string trimmed = TrimControl(password);
  state_.PasswordText = trimmed.empty() || trimmed == "-" ? std::string() : password;
}

void Installation::SetInstallPath(const std::string& installPath) {
  script::ScriptContext ctx = ScriptContext();
  script::ExpandedPath expanded = script::ConvertPathPlusVar(ctx, installPath);
  std::string p = expanded.result;
  DestinationView& dest = *views_.destination;
  if (p.size() > 2 && p[1] == ':') {
    dest.BrowseTo(p.substr(0, 1) + ":\\");
    if (p[2] == '\\') p.erase(0, 3);
  } else {
    dest.BrowseTo("C:\\");
    if (p.size() > 1 && p[0] == '\\') p.erase(0, 1);
  }
  if (!expanded.value.empty() && os_.files->DirectoryExists(expanded.value))
    dest.BrowseTo(expanded.value);
  // The letter is that of the folder the tree browsed to last; C when the edit is empty.
  const std::string current = dest.PathText();
  const char letter = current.empty() ? 'C' : AsciiUpper(current.substr(0, 1))[0];
  dest.SetPathText(std::string(1, letter) + ":\\" + p);
}

}  // namespace qm::install
