// uninst.xml, the manifest that finishing an installation writes beside the uninstaller and the
// uninstaller reads: the program's name, the texts of the uninstaller's window and the items to
// remove. Setup.exe and Uninst.exe share this unit and the names both rely on.
#pragma once

#include <string>
#include <vector>

#include "catalogue/texts.h"
#include "platform/services.h"

namespace qm::uninstall {

// The manifest's file name, in the installation folder beside the uninstaller, when the
// uninstaller is "Uninst.exe". Several programs in one folder each have their own pair:
// "Uninst2.exe" reads "uninst2.xml", and so on.
inline constexpr char kManifestName[] = "uninst.xml";
inline constexpr char kUninstallerName[] = "Uninst.exe";

// The manifest an uninstaller (a file name without folder) reads: "Uninst.exe" and any name
// that is not "Uninst" + digits + ".exe" read "uninst.xml", "Uninst7.exe" reads "uninst7.xml".
std::string ManifestNameFor(const std::string& uninstallerName);
// Where Windows looks for uninstall entries, under HKLM or (without administrator rights) HKCU;
// an installation's entry is this key + "\" + the program's name.
inline constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct Manifest {
  std::string name;
  // The uninstaller's texts, by the interface-text keys they were written from; CANCEL holds
  // the manifest's UNINSTALLCANCEL. Texts the manifest leaves out keep their English defaults.
  catalogue::TLanguageQMBasic texts;
  std::vector<std::string> files;  // in the manifest's order, as listed
};

// The manifest's bytes: CR LF line ends, values written as they are (no entity encoding),
// `items` (in the order they were added) listed last-added first, each trimmed. The texts are
// UTF-8 like every text inside the program. The bytes are in the ANSI code page when every
// character has its place there; otherwise (a name in another script) they are UTF-8 after a
// byte-order mark, so that no name is lost.
std::string ManifestText(const std::string& title, const catalogue::TLanguageQMBasic& texts,
                         const std::vector<std::string>& items);

struct ManifestRead {
  enum Status { Ok, Missing, Damaged };
  Status status = Missing;
  Manifest manifest;
  std::string problem;  // what is wrong, for Missing and Damaged
};

// Reads the manifest's bytes (ANSI code page, or UTF-8 after a byte-order mark) line by line.
// A manifest is whole only with its UNINSTALL element closed, a NAME, and, when it has a FILES
// element, that element closed with as many FILE lines as its COUNT says.
ManifestRead ParseManifest(std::string bytes);
ManifestRead ReadManifest(platform::FileSystem& files, const std::string& path);

}  // namespace qm::uninstall
