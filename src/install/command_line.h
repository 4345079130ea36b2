// Setup.exe's command line: the catalogue's name, and the options that install one program
// of the catalogue, with or without windows.
//
//   Setup.exe [CATALOGUE] /install "PROGRAM" [/dir "FOLDER"] [/password TEXT]
//             [/catalogue-password TEXT] [/silent] [/log FILE]
//   Setup.exe /?   (or /help)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"

namespace qm::install {

struct CommandLine {
  // The arguments that name the catalogue: those before the first option.
  std::vector<std::string> catalogueArgs;
  std::optional<std::string> program;            // /install
  std::optional<std::string> folder;             // /dir
  std::optional<std::string> password;           // /password: the package's password
  std::optional<std::string> cataloguePassword;  // /catalogue-password
  bool silent = false;                           // /silent
  std::optional<std::string> logFile;            // /log
  bool help = false;                             // /? or /help
  // Why the command line cannot be used; empty when it can.
  std::string error;
};

// Reads the arguments (without the program's own name). Options begin with "/" and are
// matched without regard to case; the ones that take a value take the next argument, unless it
// is an option itself.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The catalogue's name the arguments give, joined with blanks as start-up joins them; empty
// when they name none.
std::string CatalogueArgument(const CommandLine& command);

// How Setup.exe is used, in short, for a usage error.
std::string CommandLineUsage();
// Every option and every exit code, for /? and /help.
std::string CommandLineHelp();

// The tree node of the program a command line names: its caption, or when several programs
// share it, the captions from the root joined with "\" ("Games\Chess"). Categories are not
// programs. On failure `error` says why and `node` is -1.
struct ProgramLookup {
  int node = -1;
  std::string error;
};
ProgramLookup FindProgram(const catalogue::Catalogue& cat, const std::string& name);

}  // namespace qm::install
