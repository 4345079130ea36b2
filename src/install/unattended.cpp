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
  void Show() override {}
  void Hide() override {}
};

// Another disc cannot be asked for.
class NoChooseDrive : public ChooseDriveView {
 public:
  explicit NoChooseDrive(UnattendedLog& log) : log_(log) {}
  Answer Ask(const std::string& caption, char drive) override {
    log_.Add("error", "The program's file is not on this disc (" + caption + ").");
    return {drive, false};
  }

 private:
  UnattendedLog& log_;
};

class NoDestination : public DestinationView {
 public:
  void ShowTexts(const std::string&, const std::string&, const std::string&) override {}
  void ShowDesktopBox(bool, const std::string&, bool) override {}
  void ShowFolder(const std::string&) override {}
  void SetFolderEditable(bool) override {}
  void BrowseTo(const std::string&) override {}
  void ShowSpaceAvailable(const std::string&) override {}
  void ShowSpaceRequired(const std::string&) override {}
  void EnableFinish(bool) override {}
  void EnableCancel(bool) override {}
  void SetTimer(bool) override {}
  void Show() override {}
  void Hide() override {}
  void Repaint() override {}
};

// The progress display: only the files reach the log.
class NoProgress : public ProgressView {
 public:
  explicit NoProgress(UnattendedLog& log) : log_(log) {}
  void ShowTexts(const std::string&, const std::string&, const std::string&) override {}
  void ShowCurrentFile(const std::string& name) override {
    if (!name.empty() && name != last_) log_.Add("extracted", name);
    last_ = name;
  }
  void ShowFileBytes(const std::string&) override {}
  void ShowFileBar(int) override {}
  void ShowTotal(const std::string&) override {}
  void ShowTotalBar(int) override {}
  void ShowElapsed(const std::string&) override {}
  void ShowEstimated(const std::string&) override {}
  void ShowStatus(const std::string&) override {}
  void EnableCancel(bool) override {}
  void Show() override {}
  void Hide() override {}
  void Repaint() override {}

 private:
  UnattendedLog& log_;
  std::string last_;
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

int RunUnattended(catalogue::Catalogue& cat, session::Session& session, platform::Services os,
                  script::ScriptState& script, const engines::PackageReaders& readers,
                  const UnattendedRequest& request, UnattendedLog& log) {
  LogDialogs dialogs(log);
  os.dialogs = &dialogs;
  LogPrompts prompts(log, request.password);
  NoMain main;
  NoChooseDrive chooser(log);
  NoDestination destination;
  NoProgress progress(log);
  Views views{&main, &chooser, &destination, &progress, &prompts};
  Installation installation(cat, session, os, script, views, readers);
  installation.SetMessageTitle(catalogue::ApplicationTitle(cat));
  installation.SetOverrides(request.password, request.folder);

  installation.Begin(request.node);
  switch (installation.State().outcome) {
    case Outcome::Started:
    case Outcome::ScriptRun:
      return log.HasErrors() ? kExitFailed : kExitInstalled;
    case Outcome::Prepared:
      break;
    default:
      if (!log.HasErrors()) log.Add("error", "The program's file was not found.");
      return kExitFailed;
  }
  installation.Activate();
  if (!installation.State().canStart) return kExitFailed;
  installation.Start();
  switch (installation.State().outcome) {
    case Outcome::Done:
      return kExitInstalled;
    case Outcome::Refused:
      return kExitRefused;
    default:
      return kExitFailed;
  }
}

}  // namespace qm::install
