// The program's folder: where Setup.exe lies and where it looks for its catalogue.
#pragma once

#include <string>
#include <vector>

#include "catalogue/startup.h"

namespace qm::win32 {

// The program's folder as file discovery sees it.
class Win32CatalogueFolder : public catalogue::CatalogueFolder {
 public:
  std::vector<std::string> Find(const std::string& pattern) override;
  bool FileExists(const std::string& name) override;
};

// Makes the program's folder the current directory, so that the catalogue's relative paths
// resolve against it.
void EnterProgramFolder();

// A path made absolute against the current directory.
std::string FullPath(const std::string& path);

}  // namespace qm::win32
