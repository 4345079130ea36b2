// Installing one program from the command line: without windows (the same install command,
// destination rules, extraction and finishing, with the questions answered by the command line
// or their preset answers, and every message written to a log instead of a box), and the log
// and the exit codes both ways share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/installation.h"

namespace qm::install {

// Exit codes of an installation the command line asks for, with or without windows.
enum ExitCode : int {
  kExitInstalled = 0,
  kExitFailed = 1,       // an error ended the installation
  kExitRefused = 2,      // refused before extracting: space, a folder that cannot be used or made
  kExitNoProgram = 3,    // no such program in the catalogue
  kExitNoCatalogue = 4,  // the catalogue could not be loaded
  kExitUsage = 5,        // the command line cannot be used, or the log cannot be written
  kExitCancelled = 6,    // the user cancelled
};

// The text of an exit code, for the result line.
std::string ExitCodeText(int code);

// The exit code of how an installation ended; nothing while it has not ended (the destination
// window is open, or it refused and the user may choose again).
std::optional<int> ExitCodeOf(Outcome outcome);

// What one run of Setup did for the command line, line by line. The log begins with a line
// that says when and which Setup wrote it, then "catalogue:", "program:" and "folder:"; its
// lines are "extracted: NAME", "shortcut: LINK -> TARGET", "registry: VALUE = DATA",
// "uninstall: WHAT", "warning: TEXT" (something of
// the package left out), "information: TEXT", "error: TEXT", then "time: SECONDS s" and a last
// "result: CODE TEXT".
class InstallLog {
 public:
  // `started` is the date and time the run started, "yyyy-mm-dd hh:mm:ss".
  explicit InstallLog(std::string started = {}) : started_(std::move(started)) {}
  void SetCatalogue(const std::string& path) { catalogue_ = path; }
  void SetProgram(const std::string& program) { program_ = program; }
  void SetFolder(const std::string& folder) { folder_ = folder; }
  void Add(const std::string& kind, const std::string& text);
  void Result(int code, double seconds);
  bool HasErrors() const { return errors_ > 0; }
  // The lines after the first four.
  const std::vector<std::string>& Lines() const { return lines_; }
  // The whole log, every line ended by CR LF.
  std::string Text() const;
  // The first line alone, with which a log file is begun.
  std::string FirstLine() const;

 private:
  std::string started_, catalogue_, program_, folder_;
  std::vector<std::string> lines_;
  int errors_ = 0;
};

// True when `bytes` (a file's contents) are a log Setup wrote, which a new log may replace;
// an empty file counts as one.
bool IsInstallLog(const std::string& bytes);

// The platform services of an installation that keeps a log: registry values written,
// shortcuts saved and message boxes (shown as well, or only written to the log) reach it.
class LoggedServices {
 public:
  LoggedServices(platform::Services inner, InstallLog& log, bool showBoxes);
  ~LoggedServices();
  LoggedServices(const LoggedServices&) = delete;
  LoggedServices& operator=(const LoggedServices&) = delete;
  platform::Services Services() const { return services_; }

 private:
  class Registry;
  class Shell;
  class Dialogs;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<Dialogs> dialogs_;
  platform::Services services_;
};

// A progress window that also writes each file unpacked to the log.
class LoggedProgress : public ProgressView {
 public:
  LoggedProgress(ProgressView& inner, InstallLog& log) : inner_(inner), log_(log) {}
  void ShowTexts(const std::string& c, const std::string& h, const std::string& s) override {
    inner_.ShowTexts(c, h, s);
  }
  void ShowCurrentFile(const std::string& name) override;
  void ShowFileBytes(const std::string& text) override { inner_.ShowFileBytes(text); }
  void ShowFileBar(int percent) override { inner_.ShowFileBar(percent); }
  void ShowTotal(const std::string& text) override { inner_.ShowTotal(text); }
  void ShowTotalBar(int percent) override { inner_.ShowTotalBar(percent); }
  void ShowElapsed(const std::string& text) override { inner_.ShowElapsed(text); }
  void ShowEstimated(const std::string& text) override { inner_.ShowEstimated(text); }
  void ShowStatus(const std::string& text) override { inner_.ShowStatus(text); }
  // Something of the package left out: logged as a warning.
  void ShowWarning(const std::string& text) override;
  void ShowUndoing(const std::string& item, int percent) override {
    inner_.ShowUndoing(item, percent);
  }
  void EnableCancel(bool enabled) override { inner_.EnableCancel(enabled); }
  void Show() override { inner_.Show(); }
  void Hide() override { inner_.Hide(); }
  void Repaint() override { inner_.Repaint(); }

 private:
  ProgressView& inner_;
  InstallLog& log_;
  std::string last_;
};

struct UnattendedRequest {
  int node = -1;                        // the program's tree node
  std::optional<std::string> folder;    // /dir, a full path
  std::optional<std::string> password;  // /password
};

// Installs the program of node `request.node` (its file is started when it is no package) and
// returns the exit code; the log gets every line but the result. `os.dialogs` is not used:
// messages go to the log. A /dir that no program may be installed into is refused.
int RunUnattended(catalogue::Catalogue& cat, session::Session& session, platform::Services os,
                  script::ScriptState& script, const engines::PackageReaders& readers,
                  const UnattendedRequest& request, InstallLog& log);

}  // namespace qm::install
