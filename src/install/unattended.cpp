/*
 * Runs an installation with no window and nobody to answer, and keeps a log of what it did.
 * RunUnattended wraps the platform services in LoggedServices, so successful registry writes,
 * saved shortcuts and every message go into the InstallLog. It supplies views that show nothing,
 * except that the progress view logs each extracted file and each warning. The Installation is
 * then driven through Begin, Activate and Start in that order, with its outcome checked after each
 * step, and the result becomes an exit code. The log's text is a first line that IsInstallLog
 * recognises, then the catalogue, program and folder lines, then one line per event.
 */
#include "install/unattended.h"

#include <cstdio>

#include "base/text.h"
#include "catalogue/startup.h"
#include "install/folder_check.h"

namespace qm::install {

namespace {

constexpr char kLogTitle[] = " Setup log";

// These short root names are used in log lines; a root outside the switch gives an empty name.
std::string RootName(platform::RegRoot root) {
  switch (root) {
    case platform::RegRoot::ClassesRoot:
      return "HKCR";
    case platform::RegRoot::CurrentUser:
      return "HKCU";
    case platform::RegRoot::LocalMachine:
      return "HKLM";
    case platform::RegRoot::Users:
      return "HKU";
    case platform::RegRoot::CurrentConfig:
      return "HKCC";
  }
  return "";
}

// An empty view counts as digits, but IsInstallLog only passes views of fixed, nonzero length.
bool Digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Questions cannot be asked: they fail, except the next volume of a set, which is taken when
// it is there, and the questions with a preset answer, which take it.
class LogPrompts : public Prompts {
 public:
  LogPrompts(InstallLog& log, std::optional<std::string> password)
      : log_(log), password_(std::move(password)) {}
  // A confirmation is refused and logged as an error, so the step that asked does not go ahead.
  bool Confirm(const std::string&, const std::string& text) override {
    log_.Add("error", text);
    return false;
  }
  // A plain yes/no question is answered yes, and the answer is logged with the question.
  bool AskYesNo(const std::string&, const std::string& text) override {
    log_.Add("information", text + ": yes");
    return true;
  }
  // A question whose default is no is answered no, and logged.
  bool AskYesNoDefaultNo(const std::string&, const std::string& text) override {
    log_.Add("information", text + ": no");
    return false;
  }
  // The preset answer is used as it is, without a log line.
  Choice AskYesNoCancel(const std::string&, const std::string&, Choice preset) override {
    return preset;
  }
  std::optional<std::string> AskPassword(const std::string& caption, const std::string&,
                                         const std::string&) override {
    // A given password is offered once. A second request is logged as a wrong password, and with
    // no password given the first request is logged as needing /password.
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
  InstallLog& log_;
  std::optional<std::string> password_;
  bool asked_ = false;
};

class NoMain : public MainView {
 public:
  // Without a main window, showing and hiding do nothing.
  void Show() override {}
  void Hide() override {}
};

// Another disc cannot be asked for.
class NoChooseDrive : public ChooseDriveView {
 public:
  explicit NoChooseDrive(InstallLog& log) : log_(log) {}
  // Another disc cannot be inserted, so the request is logged as an error and answered with the
  // same drive and false.
  Answer Ask(const std::string& caption, char drive) override {
    log_.Add("error", "The program's file is not on this disc (" + caption + ").");
    return {drive, false};
  }

 private:
  InstallLog& log_;
};

// Every call is ignored, so nothing from the destination step reaches the log.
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

// Every call is ignored; only the LoggedProgress wrapping it records anything.
class NoProgress : public ProgressView {
 public:
  void ShowTexts(const std::string&, const std::string&, const std::string&) override {}
  void ShowCurrentFile(const std::string&) override {}
  void ShowFileBytes(const std::string&) override {}
  void ShowFileBar(int) override {}
  void ShowTotal(const std::string&) override {}
  void ShowTotalBar(int) override {}
  void ShowElapsed(const std::string&) override {}
  void ShowEstimated(const std::string&) override {}
  void ShowStatus(const std::string&) override {}
  void ShowUndoing(const std::string&, int) override {}
  void ShowWarning(const std::string&) override {}
  void EnableCancel(bool) override {}
  void Show() override {}
  void Hide() override {}
  void Repaint() override {}
};

}  // namespace

// Registry writes that succeed are written to the log.
class LoggedServices::Registry : public platform::Registry {
 public:
  Registry(platform::Registry& inner, InstallLog& log) : inner_(inner), log_(log) {}
  platform::RegRead ReadString(platform::RegRoot root, const std::string& key,
                               const std::string& name) override {
    return inner_.ReadString(root, key, name);
  }
  // Only a successful write is logged, as root\key\name = value.
  bool WriteString(platform::RegRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override {
    const bool ok = inner_.WriteString(root, key, name, value);
    if (ok) log_.Add("registry", RootName(root) + "\\" + key + "\\" + name + " = " + value);
    return ok;
  }
  bool WriteDword(platform::RegRoot root, const std::string& key, const std::string& name,
                  uint32_t value) override {
    const bool ok = inner_.WriteDword(root, key, name, value);
    if (ok)
      log_.Add("registry",
               RootName(root) + "\\" + key + "\\" + name + " = " + std::to_string(value));
    return ok;
  }
  // Deletions and reads pass straight through and are not logged.
  bool DeleteKey(platform::RegRoot root, const std::string& key) override {
    return inner_.DeleteKey(root, key);
  }
  std::optional<std::vector<std::string>> SubKeys(platform::RegRoot root,
                                                  const std::string& key) override {
    return inner_.SubKeys(root, key);
  }
  // What an undo reads and puts back; the log tells of the undo as a whole.
  bool KeyExists(platform::RegRoot root, const std::string& key) override {
    return inner_.KeyExists(root, key);
  }
  platform::RegValue ReadValue(platform::RegRoot root, const std::string& key,
                               const std::string& name) override {
    return inner_.ReadValue(root, key, name);
  }
  bool WriteValue(platform::RegRoot root, const std::string& key, const std::string& name,
                  const platform::RegValue& value) override {
    return inner_.WriteValue(root, key, name, value);
  }
  bool DeleteValue(platform::RegRoot root, const std::string& key,
                   const std::string& name) override {
    return inner_.DeleteValue(root, key, name);
  }
  bool DeleteEmptyKey(platform::RegRoot root, const std::string& key) override {
    return inner_.DeleteEmptyKey(root, key);
  }

 private:
  platform::Registry& inner_;
  InstallLog& log_;
};

// Shortcuts that are saved are written to the log with what they lead to.
class LoggedServices::Shell : public platform::Shell {
 public:
  Shell(platform::Shell& inner, InstallLog& log) : inner_(inner), log_(log) {}
  int ExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, platform::ShowMode show, bool wait) override {
    return inner_.ExecuteFile(verb, file, parameters, directory, show, wait);
  }
  // Each new link is wrapped so that its Save can be logged.
  std::unique_ptr<platform::ShellLink> NewShellLink() override {
    return std::make_unique<Link>(inner_.NewShellLink(), log_);
  }
  void NotifyFolderChanged(const std::string& folder) override {
    inner_.NotifyFolderChanged(folder);
  }

 private:
  class Link : public platform::ShellLink {
   public:
    Link(std::unique_ptr<platform::ShellLink> inner, InstallLog& log)
        : inner_(std::move(inner)), log_(log) {}
    void SetArguments(const std::string& a) override { inner_->SetArguments(a); }
    // The target is remembered for the log line Save writes.
    void SetPath(const std::string& t) override {
      target_ = t;
      inner_->SetPath(t);
    }
    void SetWorkingDirectory(const std::string& d) override { inner_->SetWorkingDirectory(d); }
    // The log line reads file -> target; a Save before any SetPath logs an empty target.
    bool Save(const std::string& file) override {
      const bool ok = inner_->Save(file);
      if (ok) log_.Add("shortcut", file + " -> " + target_);
      return ok;
    }

   private:
    std::unique_ptr<platform::ShellLink> inner_;
    InstallLog& log_;
    std::string target_;
  };
  platform::Shell& inner_;
  InstallLog& log_;
};

class LoggedServices::Dialogs : public platform::Dialogs {
 public:
  Dialogs(platform::Dialogs* inner, InstallLog& log) : inner_(inner), log_(log) {}
  // Every message is logged, and the box itself appears only when an inner dialogs object was
  // given.
  void ShowInformation(const std::string& caption, const std::string& text) override {
    log_.Add("information", text);
    if (inner_) inner_->ShowInformation(caption, text);
  }
  void ShowError(const std::string& caption, const std::string& text) override {
    log_.Add("error", text);
    if (inner_) inner_->ShowError(caption, text);
  }

 private:
  platform::Dialogs* inner_;
  InstallLog& log_;
};

// With showBoxes false the Dialogs wrapper gets no inner object, so messages go only to the log.
LoggedServices::LoggedServices(platform::Services inner, InstallLog& log, bool showBoxes)
    : registry_(std::make_unique<Registry>(*inner.registry, log)),
      shell_(std::make_unique<Shell>(*inner.shell, log)),
      dialogs_(std::make_unique<Dialogs>(showBoxes ? inner.dialogs : nullptr, log)),
      services_(inner) {
  // services_ starts as a copy of inner; only its registry, shell and dialogs are then pointed at
  // the wrappers, and the other services stay as they were.
  services_.registry = registry_.get();
  services_.shell = shell_.get();
  services_.dialogs = dialogs_.get();
}

LoggedServices::~LoggedServices() = default;

void LoggedProgress::ShowCurrentFile(const std::string& name) {
  // Empty names and a repeat of the last name are not logged again, but the inner view still gets
  // every call.
  if (!name.empty() && name != last_) log_.Add("extracted", name);
  last_ = name;
  inner_.ShowCurrentFile(name);
}

void LoggedProgress::ShowWarning(const std::string& text) {
  log_.Add("warning", text);
  inner_.ShowWarning(text);
}

void InstallLog::Add(const std::string& kind, const std::string& text) {
  // Each error line is counted.
  if (kind == "error") ++errors_;
  // One line each: line breaks inside a message become blanks.
  std::string flat = ReplaceAll(ReplaceAll(text, "\r\n", " "), "\n", " ");
  lines_.push_back(kind + ": " + flat);
}

void InstallLog::Result(int code, double seconds) {
  char time[32];
  // A negative time is logged as 0.0, and 12.34 seconds give "time: 12.3 s".
  std::snprintf(time, sizeof time, "%.1f", seconds < 0 ? 0.0 : seconds);
  lines_.push_back(std::string("time: ") + time + " s");
  // The code is followed by its text; a code outside the known ones gets an empty text.
  lines_.push_back("result: " + std::to_string(code) + " " + ExitCodeText(code));
}

std::string InstallLog::FirstLine() const {
  return started_ + " " + catalogue::kApplicationTitle + kLogTitle;
}

std::string InstallLog::Text() const {
  // The header lines come before the events, in the order the events were added.
  std::string text = FirstLine() + "\r\n";
  text += "catalogue: " + catalogue_ + "\r\n";
  text += "program: " + program_ + "\r\n";
  text += "folder: " + folder_ + "\r\n";
  for (const std::string& l : lines_) text += l + "\r\n";
  return text;
}

bool IsInstallLog(const std::string& bytes) {
  // An empty file is accepted as a log.
  if (bytes.empty()) return true;
  // Only the text before the first carriage return is checked, or all of it when there is none.
  const std::string first = bytes.substr(0, bytes.find('\r'));
  // "yyyy-mm-dd hh:mm:ss Quillmarsh x.y.z Setup log"
  return first.size() > 20 && Digits(first.substr(0, 4)) && first[4] == '-' &&
         Digits(first.substr(5, 2)) && first[7] == '-' && Digits(first.substr(8, 2)) &&
         first[10] == ' ' && Digits(first.substr(11, 2)) && first[13] == ':' &&
         Digits(first.substr(14, 2)) && first[16] == ':' && Digits(first.substr(17, 2)) &&
         first.compare(19, 12, " Quillmarsh ") == 0 && EndsWith(first, kLogTitle);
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
    case kExitCancelled:
      return "cancelled by the user";
    default:
      return "";
  }
}

// Prepared and Refused give nothing, and the caller decides them: after Start, Refused gives
// kExitRefused, and any missing code gives kExitFailed.
std::optional<int> ExitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Started:
    case Outcome::ScriptRun:
    case Outcome::Done:
      return kExitInstalled;
    case Outcome::None:
    case Outcome::NotFound:
    case Outcome::Failed:
      return kExitFailed;
    case Outcome::Cancelled:
    case Outcome::Dismissed:
    case Outcome::Uninstalled:
      return kExitCancelled;
    case Outcome::Prepared:
    case Outcome::Refused:
      return std::nullopt;
  }
  return std::nullopt;
}

int RunUnattended(catalogue::Catalogue& cat, session::Session& session, platform::Services os,
                  script::ScriptState& script, const engines::PackageReaders& readers,
                  const UnattendedRequest& request, InstallLog& log) {
  // With false, no message box is shown and every message goes only to the log.
  LoggedServices logged(os, log, false);
  LogPrompts prompts(log, request.password);
  NoMain main;
  NoChooseDrive chooser(log);
  NoDestination destination;
  NoProgress silent;
  LoggedProgress progress(silent, log);
  Views views{&main, &chooser, &destination, &progress, &prompts};
  // A folder given in the request is checked before the installation is built, so an unusable
  // folder refuses the run before anything is done.
  if (request.folder) {
    if (std::optional<std::string> why = UnusableFolder(*request.folder, *os.system)) {
      log.Add("error", "The folder " + *request.folder + " cannot be used: " + *why + ".");
      return kExitRefused;
    }
  }
  // The installation gets the logged services; the folder check above used the unwrapped system
  // service.
  Installation installation(cat, session, logged.Services(), script, views, readers);
  installation.SetMessageTitle(catalogue::ApplicationTitle(cat));
  installation.SetOverrides(request.password, request.folder);
  // Every record the installation makes becomes a log line of its kind.
  installation.SetRecord(
      [&log](const std::string& kind, const std::string& text) { log.Add(kind, text); });

  installation.Begin(request.node);
  // After Begin, a started file or a script ends the run, any other stop returns its code, and
  // only Prepared goes on to the destination step.
  switch (installation.State().outcome) {
    case Outcome::Started:
    case Outcome::ScriptRun:
      // A started program or a script still fails the run when anything logged an error.
      return log.HasErrors() ? kExitFailed : kExitInstalled;
    case Outcome::Prepared:
      break;
    default:
      // When nothing logged the reason for the stop, a not-found error is added, and it also
      // counts as an error.
      if (!log.HasErrors()) log.Add("error", "The program's file was not found.");
      return ExitCodeOf(installation.State().outcome).value_or(kExitFailed);
  }
  // The folder is logged after Begin and again after Start, so the log holds the folder as it
  // stood when the run ended.
  log.SetFolder(installation.State().folder);
  installation.Activate();
  // Activate decides whether the package can be unpacked; when it cannot, Start is never called.
  if (!installation.State().canStart) return kExitFailed;
  installation.Start();
  log.SetFolder(installation.State().folder);
  const Outcome outcome = installation.State().outcome;
  return outcome == Outcome::Refused ? kExitRefused : ExitCodeOf(outcome).value_or(kExitFailed);
}

}  // namespace qm::install
