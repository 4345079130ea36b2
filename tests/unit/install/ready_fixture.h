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

// The kind a test package's name gives.
inline engines::PackageKind KindOf(const std::string& file) {
  const std::string ext = file.substr(file.rfind('.') + 1);
  if (ext == "rar") return engines::PackageKind::kRar;
  if (ext == "ace") return engines::PackageKind::kAce;
  return engines::PackageKind::kZip;
}

// A program whose package is ready to be installed: the destination window is open. The
// package is read by a fake reader of its kind, scripted through `package`.
struct Ready : InstallFixture {
  Ready(const std::string& file, const std::string& size = "10", const std::string& script = "",
        const std::string& startDir = "D:\\")
      : InstallFixture(ChessProgram(file, size, script)) {
    session.StartDir = startDir;
    packagePath = startDir + (startDir.back() == '\\' ? "" : "\\") + "Data\\" + file;
    os.files[packagePath] = "x";
    const engines::PackageKind kind = KindOf(file);
    auto reader = std::make_unique<FakeReader>(kind, package);
    switch (kind) {
      case engines::PackageKind::kZip:
        readers.zip = std::move(reader);
        break;
      case engines::PackageKind::kRar:
        readers.rar = std::move(reader);
        break;
      case engines::PackageKind::kAce:
        readers.ace = std::move(reader);
        break;
    }
    Make();
    Begin("Chess");
    installation->Activate();
  }
  bool CompletionShown() const {
    for (const std::string& b : os.boxes)
      if (b.rfind("Setup|Done extracting", 0) == 0) return true;
    return false;
  }
  std::string packagePath;
  FakePackageScript package;
};

}  // namespace qm::testing
