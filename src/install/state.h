// The values of one installation, owned by the installation object: the program, its package,
// the folder, the password and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "engines/package.h"

namespace qm::install {

// How the last step the user took ended.
enum class Outcome {
  None,         // nothing happened (no program)
  NotFound,     // the program's file was not found, or the user gave up looking for it
  Started,      // the file is no package and was started
  ScriptRun,    // the program's script ran instead of an installation
  Prepared,     // the destination window is shown
  Refused,      // Start refused before extracting: space, folder, a missing reader
  Failed,       // an error ended the installation
  Cancelled,    // the user cancelled the extraction
  Dismissed,    // the user closed the destination window, or answered a question with Cancel
  Uninstalled,  // the program was installed; the user chose to uninstall it instead
  Done,         // installed and finished
};

struct InstallState {
  int node = -1;                             // the program's tree node
  std::string title;                         // the text of that node
  catalogue::MenuDataRec entry;              // a copy of the program's catalogue entry
  std::optional<engines::PackageKind> kind;  // set while the destination window is shown
  std::string sourceRoot;                    // the folder in which the package was found
  std::string package;                       // the package's full path
  std::string password;                      // empty for none
  std::string folder;                        // the folder to install into, as the user sees it
  std::string destination;       // the folder being installed into, no trailing backslash
  int64_t requiredKB = 0;        // what the catalogue (or a listing) says the package needs
  bool canStart = false;         // the package can be unpacked (Finish is enabled)
  bool stopped = false;          // finishing must not run, or has run
  bool cancelRequested = false;  // the user cancelled
  // What was left out of the package (links that cannot be made here), for the completion
  // message.
  std::vector<std::string> warnings;
  // Items for the uninstaller, in the order they were added; open only while Start runs.
  std::vector<std::string> uninstallList;
  bool uninstallListOpen = false;
  Outcome outcome = Outcome::None;
};

}  // namespace qm::install
