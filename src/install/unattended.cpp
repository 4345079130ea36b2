#include "install/unattended.h"

#include "base/text.h"
#include "catalogue/startup.h"

namespace qm::install {

namespace {

// Questions cannot be asked: they fail, except the next volume of a set, which is taken when
// it is there.
class LogPrompts : public Prompts {
 public:
  LogPrompts(UnattendedLog& log, std::optional<std::string> password)
      : log_(log), password_(std::move(password)) {}
  bool Confirm(const std::string&, const std::string& text) override {
    log_.Add("error", text);
    return false;
  }
  bool AskYesNo(const std::string&, const std::string& text) override {
    log_.Add("information", text + ": yes");
    return true;
  }
  std::optional<std::string> AskPassword(const std::string& caption, const std::string&,
                                         const std::string&) override {
    if (password_ && !asked_) {
      asked_ = true;
      return password_;
    }
    log_.Add("error",
             caption + ": " +
                 (password_ ? "the password given is wrong" : "a password is needed (/password)"));
    return std::nullopt;
  }

 private:
  UnattendedLog& log_;
  std::optional<std::string> password_;
  bool asked_ = false;
};

class NoMain : public MainView {
 public:
  NoMain(const catalogue::Catalogue& cat, int node) : cat_(cat), node_(node) {}
  int SelectedIndex() override { return node_; }
  std::string SelectedTitle() override { return cat_.tree.nodes[static_cast<size_t>(node_)].text; }
  void ShowMain() override {}
  void HideMain() override {}

 private:
  const catalogue::Catalogue& cat_;
  int node_;
};

// Another disc cannot be asked for.
class NoChooseDrive : public ChooseDriveView {
 public:
  explicit NoChooseDrive(UnattendedLog& log) : log_(log) {}
  char SelectedDrive() override { return 'C'; }
  bool Confirmed() override { return false; }
  void ShowModal(const std::string& caption) override {
    log_.Add("error", "The program's file is not on this disc (" + caption + ").");
  }

 private:
  UnattendedLog& log_;
};

// The destination window's state without a window; the folder tree finds what the file
// system has.
class NoDestination : public DestinationView {
 public:
  explicit NoDestination(platform::FileSystem& files) : files_(files) {}
  void SetCaption(const std::string&) override {}
  void SetHeadlines(const std::string&, const std::string&) override {}
  void SetDesktopBox(bool visible, const std::string&) override { boxVisible_ = visible; }
  bool DesktopBoxVisible() override { return boxVisible_; }
  bool DesktopBoxTicked() override { return true; }
  void ShowWindow() override {}
  void HideWindow() override {}
  std::string PathText() override { return path_; }
  void SetPathText(const std::string& text) override { path_ = text; }
  void SetPathReadOnly(bool) override {}
  void BrowseTo(const std::string& folder) override {
    if (installation && files_.DirectoryExists(folder)) installation->VEComboboxChange(folder);
  }
  void SetSpaceAvailable(const std::string&) override {}
  void SetSpaceRequired(const std::string&) override {}
  void EnableFinish(bool enabled) override { finishEnabled = enabled; }
  void EnableCancel(bool) override {}
  void SetTimer(bool) override {}
  void Repaint() override {}

  Installation* installation = nullptr;
  bool finishEnabled = false;

 private:
  platform::FileSystem& files_;
  std::string path_ = "EInstallPath";
  bool boxVisible_ = false;
};

// The progress display: only the files reach the log.
class NoProgress : public ProgressView {
 public:
  explicit NoProgress(UnattendedLog& log) : log_(log) {}
  void SetCaption(const std::string&) override {}
  void SetHeadlines(const std::string&, const std::string&) override {}
  void SetCurrentFile(const std::string& name) override {
    if (!name.empty() && name != last_) log_.Add("extracted", name);
    last_ = name;
  }
  void SetBytesText(const std::string&) override {}
  std::string TotalText() override { return total_; }
  void SetTotalText(const std::string& text) override { total_ = text; }
  void SetCurrentBar(int) override {}
  int TotalBar() override { return totalBar_; }
  void SetTotalBar(int percent) override { totalBar_ = percent; }
  std::string ElapsedText() override { return elapsed_; }
  void SetElapsedText(const std::string& text) override { elapsed_ = text; }
  std::string EstimatedText() override { return estimated_; }
  void SetEstimatedText(const std::string& text) override { estimated_ = text; }
  void SetStatusText(const std::string&) override {}
  void EnableCancel(bool) override {}
  void ShowWindow() override {}
  void HideWindow() override {}
  void Repaint() override {}

 private:
  UnattendedLog& log_;
  std::string last_, total_, elapsed_, estimated_;
  int totalBar_ = 0;
};

}  // namespace

void LogDialogs::ShowInformation(const std::string&, const std::string& text) {
  log_.Add("information", text);
}

void LogDialogs::ShowError(const std::string&, const std::string& text) {
  log_.Add("error", text);
}

void UnattendedLog::Add(const std::string& kind, const std::string& text) {
  if (kind == "error") ++errors_;
  // One line each: line breaks inside a message become blanks.
  std::string flat = ReplaceAll(ReplaceAll(text, "\r\n", " "), "\n", " ");
  lines_.push_back(kind + ": " + flat);
}

void UnattendedLog::Result(int code) {
  lines_.push_back("result: " + std::to_string(code) + " " + ExitCodeText(code));
}

std::string UnattendedLog::Text() const {
  std::string text;
  for (const std::string& l : lines_) text += l + "\r\n";
  return text;
}

std::string ExitCodeText(int code) {
  switch (code) {
    case kExitInstalled:
      return "installed";
    case kExitFailed:
      return "an error ended the installation";
    case kExitRefused:
      return "refused before extracting";
    case kExitNoProgram:
      return "no such program in the catalogue";
    case kExitNoCatalogue:
      return "the catalogue could not be loaded";
    case kExitUsage:
      return "usage error";
    default:
      return "";
  }
}

int RunUnattended(catalogue::Catalogue& cat, session::Session& session,
                  session::Resources& resources, platform::Services os, script::ScriptState& script,
                  Engines engines, const UnattendedRequest& request, UnattendedLog& log) {
  LogDialogs dialogs(log);
  os.dialogs = &dialogs;
  LogPrompts prompts(log, request.password);
  NoMain main(cat, request.node);
  NoChooseDrive chooser(log);
  NoDestination destination(*os.files);
  NoProgress progress(log);
  Views views{&main, &chooser, &destination, &progress, &prompts};
  Installation installation(cat, session, resources, os, script, views, std::move(engines));
  destination.installation = &installation;
  installation.SetMessageTitle(catalogue::ApplicationTitle(cat));
  installation.SetOverrides(request.password, request.folder);

  installation.SBInstallClick();
  switch (installation.State().LastOutcome) {
    case Outcome::Started:
    case Outcome::ScriptRun:
      return log.HasErrors() ? kExitFailed : kExitInstalled;
    case Outcome::Prepared:
      break;
    default:
      if (!log.HasErrors()) log.Add("error", "The program's file was not found.");
      return kExitFailed;
  }
  installation.FormActivate();
  if (!destination.finishEnabled || installation.State().InstallStopped) return kExitFailed;
  installation.cmdFinishClick();
  switch (installation.State().LastOutcome) {
    case Outcome::Done:
      return kExitInstalled;
    case Outcome::Refused:
      return kExitRefused;
    default:
      return kExitFailed;
  }
}

}  // namespace qm::install
