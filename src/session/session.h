// What one run of Setup.exe knows besides the catalogue: the folder it started from, the
// temporary folder, whether the ZIP engine works, and the files it put into the temporary
// folder. Start-up fills it; the windows, scripts and the installation read it.
#pragma once

#include <string>
#include <vector>

namespace qm::session {

struct Session {
  // The program folder, which is the current directory between operations.
  std::string StartDir;
  // The catalogue's file name as start-up found it (without a folder).
  std::string CatalogueFile;
  // The temporary folder, with a trailing backslash.
  std::string TempDir;
  // The ZIP engine passed its start-up probe.
  bool ZipAvailable = false;
  // The main window has not been activated yet.
  bool FirstActivation = true;
  // Files put into TempDir from the resource archive; removed when the program ends.
  std::vector<std::string> TempFileList;
};

}  // namespace qm::session
