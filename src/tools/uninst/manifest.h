// Reading uninst.xml, the manifest that finishing an installation writes beside the uninstaller:
// the program's name, the texts of the uninstaller's window and the items to remove.
#pragma once

#include <string>
#include <vector>

#include "catalogue/texts.h"
#include "platform/services.h"

namespace qm::uninst {

struct Manifest {
  std::string name;
  // The uninstaller's texts, by the interface-text keys they were written from; CANCEL holds
  // the manifest's UNINSTALLCANCEL. Texts the manifest leaves out keep their English defaults.
  catalogue::TLanguageQMBasic texts;
  std::vector<std::string> files;  // in the manifest's order, as listed
};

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

// The message for a manifest that is missing or damaged: nothing is removed then.
std::string ManifestProblemMessage(const ManifestRead& read, const std::string& path);

}  // namespace qm::uninst
