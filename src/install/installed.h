// Which programs of a disc are installed on this computer. The uninstall entries Setup writes are
// the record: each names the catalogue and the program it was installed from, the folder and
// the uninstaller. A program may be installed in several folders (each copy with its own
// entry), and several programs may share one folder (each with its own uninstaller and
// manifest there).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "platform/services.h"

namespace qm::install {

// The values of an uninstall entry that name the catalogue and the program it came from.
inline constexpr char kCatalogueValue[] = "QuillmarshCatalogue";
inline constexpr char kProgramValue[] = "QuillmarshProgram";

// A program as the uninstall entries name it.
struct ProgramIdentity {
  std::string catalogue;  // the catalogue's TITLE, or its file name when it has none
  std::string program;    // the program's captions from the root, "Games\Chess"
};

// The captions from the root down to node `node`, joined with "\".
std::string ProgramPath(const catalogue::CatalogueTree& tree, int node);
// The catalogue as the entries name it; `catalogueFile` is its file name as start-up found it.
std::string CatalogueIdentity(const catalogue::Catalogue& cat, const std::string& catalogueFile);
ProgramIdentity IdentityOf(const catalogue::Catalogue& cat, const std::string& catalogueFile,
                           int node);

// One uninstall entry under the uninstall key.
struct UninstallEntry {
  platform::RegRoot root = platform::RegRoot::LocalMachine;
  std::string key;          // the entry's name under the uninstall key
  std::string displayName;  // DisplayName
  std::string uninstaller;  // UninstallString without its quotes; empty when it names none
  std::string folder;       // InstallLocation, else the uninstaller's folder; no trailing "\"
  std::string catalogue, program;  // what the entry names; empty for entries of others
  bool uninstallerThere = false;   // the uninstaller file exists
  bool Names(const ProgramIdentity& id) const {
    return !catalogue.empty() && catalogue == id.catalogue && program == id.program;
  }
};

// Every entry under the uninstall key of HKLM, then of HKCU, each root in key order.
std::vector<UninstallEntry> ReadUninstallEntries(platform::Services& os);

// The copies of a program that are installed: their entries name it and their uninstaller is
// there. In the order ReadUninstallEntries gives.
std::vector<UninstallEntry> InstalledCopies(const std::vector<UninstallEntry>& entries,
                                            const ProgramIdentity& id);

// The uninstaller's path an UninstallString names: the text between the quotes, or the whole
// text (trimmed) when it does not begin with a quote.
std::string UninstallerOf(const std::string& uninstallString);

// The same folder, without regard to ASCII letter case or a trailing backslash.
bool SameFolder(const std::string& a, const std::string& b);

// Which programs of the catalogue are installed, for the main window: the folder of each
// installed program's first copy.
class InstalledPrograms {
 public:
  void Refresh(platform::Services& os, const catalogue::Catalogue& cat,
               const std::string& catalogueFile);
  // The folder the program of `node` is installed in; nothing when it is not installed.
  std::optional<std::string> FolderOf(int node) const;

 private:
  std::vector<std::optional<std::string>> folders_;  // by node
};

}  // namespace qm::install
