// Setup.exe's command line: with /silent one program installed without any window, its
// messages written to a log, the result given as the exit code; the log file both ways share;
// the help text of /? and /help.
#pragma once

#include <string>

#include "install/command_line.h"
#include "install/unattended.h"

namespace qm::win32 {

// Runs the unattended installation the command line asks for and returns the exit code.
int RunSilentInstall(const install::CommandLine& command);

// The log file /log names, in UTF-8.
class LogFile {
 public:
  // Checks the file before anything is installed and begins it with the log's first line.
  // False, with the reason, when it cannot be used: it is a folder, its folder or drive is
  // missing, it cannot be written, or a file is there that is no log of Setup's (which is never
  // overwritten).
  bool Begin(const std::string& path, const install::InstallLog& log, std::string& problem);
  // Writes the whole log; false when it cannot, or when a file that is no log took its place.
  bool Write(const install::InstallLog& log) const;

 private:
  std::string path_;
};

// The local date and time, "yyyy-mm-dd hh:mm:ss".
std::string LocalDateTime();

// Shows every option and exit code: in the console Setup was started from, or into its
// redirected output, else in a box.
void ShowHelp();

// False when the command line names a catalogue that is not in the program's folder (start-up
// would quietly take another one). The current directory must be the program's folder.
bool NamedCatalogueThere(const install::CommandLine& command);

}  // namespace qm::win32
