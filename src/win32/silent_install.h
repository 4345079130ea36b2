// Setup.exe with /silent: one program installed without any window, its messages written to a
// log, the result given as the exit code.
#pragma once

#include "install/command_line.h"

namespace qm::win32 {

// Runs the unattended installation the command line asks for and returns the exit code.
int RunSilentInstall(const install::CommandLine& command);

// Writes a log file (UTF-8); false when it cannot be written.
bool WriteLogFile(const std::string& path, const std::string& text);

}  // namespace qm::win32
