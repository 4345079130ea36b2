// A program whose package is ready to be installed: the install command has opened the
// destination window and it has been activated.
#pragma once

#include <string>

#include "unit/install/fake_engines.h"
#include "unit/install/install_fixture.h"

namespace qm::testing {

inline std::string ChessProgram(const std::string& file, const std::string& size,
                                const std::string& script) {
  return "<PROGRAM>\n<NAME>Chess</NAME>\n<PGMNAME>" + file + "</PGMNAME>\n<SIZE>" + size +
         "</SIZE>\n<INSTALLPATH>C:\\Chess</INSTALLPATH>\n<SCRIPT>" + script +
         "</SCRIPT>\n</PROGRAM>\n";
}

// A program whose package is ready to be installed: the destination window is open.
struct Ready : InstallFixture {
  Ready(const std::string& file, const std::string& size = "10", const std::string& script = "",
        const std::string& startDir = "D:\\")
      : InstallFixture(ChessProgram(file, size, script)) {
    session.StartDir = startDir;
    package = startDir + (startDir.back() == '\\' ? "" : "\\") + "Data\\" + file;
    os.files[package] = "x";
    engines.newRar = [this] { return std::make_unique<FakeRar>(rar); };
    engines.ace = &aceLib;
    Make();
    Select("Chess");
    installation->SBInstallClick();
    installation->FormActivate();
  }
  bool CompletionShown() const {
    for (const std::string& b : os.boxes)
      if (b.rfind("Setup|Done extracting", 0) == 0) return true;
    return false;
  }
  std::string package;
  FakeRarArchive rar;
  FakeAce aceLib;
};

}  // namespace qm::testing
