// Installing one program without windows: the same install command, destination rules,
// extraction and finishing, with the questions answered by the command line (or failing) and
// every message written to a log instead of a box.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/installation.h"

namespace qm::install {

// Exit codes of an unattended installation.
enum ExitCode : int {
  kExitInstalled = 0,
  kExitFailed = 1,       // an error ended the installation
  kExitRefused = 2,      // refused before extracting: not enough space, folder not created
  kExitNoProgram = 3,    // no such program in the catalogue
  kExitNoCatalogue = 4,  // the catalogue could not be loaded
  kExitUsage = 5,        // the command line cannot be used
};

// What an unattended run did, line by line: "extracted: NAME", "information: TEXT",
// "error: TEXT", and a last "result: CODE TEXT".
class UnattendedLog {
 public:
  void Add(const std::string& kind, const std::string& text);
  void Result(int code);
  bool HasErrors() const { return errors_ > 0; }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines joined with CR LF, each ended by one.
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
  int errors_ = 0;
};

// Messages that would have been boxes, written to the log instead.
class LogDialogs : public platform::Dialogs {
 public:
  explicit LogDialogs(UnattendedLog& log) : log_(log) {}
  void ShowInformation(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& caption, const std::string& text) override;

 private:
  UnattendedLog& log_;
};

// The text of an exit code, for the result line.
std::string ExitCodeText(int code);

struct UnattendedRequest {
  int node = -1;                        // the program's tree node
  std::optional<std::string> folder;    // /dir
  std::optional<std::string> password;  // /password
};

// Installs the program of node `request.node` (its file is started when it is no package) and
// returns the exit code; the log gets every line. `os.dialogs` is not used: messages go to the
// log.
int RunUnattended(catalogue::Catalogue& cat, session::Session& session, platform::Services os,
                  script::ScriptState& script, const engines::PackageReaders& readers,
                  const UnattendedRequest& request, UnattendedLog& log);

}  // namespace qm::install
