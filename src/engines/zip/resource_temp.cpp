#include "engines/zip/resource_temp.h"

#include <filesystem>

#include "engines/common/safe_path.h"

namespace qm::engines::zip {

bool UnpackFromResToTemp(ZipEngine& engine, const std::string& resourceFile,
                         const std::string& resourcePassword, const std::string& tempDir,
                         std::vector<std::string>& tempFileList, const std::string& name) {
  if (!resourceFile.empty() && !engine.Busy()) {
    engine.ZipFileName = resourceFile;
    engine.Password = resourcePassword;
    bool wasUnattended = engine.Unattended;
    engine.Unattended = true;  // failures here are swallowed
    if (engine.ExtractToMemory(name)) {
      engine.FSpecArgs = {name};
      engine.ExtrOptions = ExtractOptions{.dirNames = false, .overWrite = true};
      engine.ExtrBaseDir = tempDir;
      engine.Extract();
    }
    engine.Unattended = wasUnattended;
  }
  if (engine.PumpMessages) engine.PumpMessages();
  auto path = ResolveUnder(PathFromUtf8(tempDir), name);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return false;
  tempFileList.push_back(PathToUtf8(*path));
  return true;
}

}  // namespace qm::engines::zip
