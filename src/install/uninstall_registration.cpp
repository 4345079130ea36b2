#include "install/uninstall_registration.h"

#include <algorithm>
#include <limits>

#include "uninstall/manifest.h"

namespace qm::install {

namespace {

std::string WithoutTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// Writes the entry's values under one root; false when the key could not be written at all.
bool WriteEntry(platform::Registry& registry, platform::RegRoot root,
                const UninstallRegistration& what, const std::string& destination,
                const std::string& uninstaller) {
  const std::string key = std::string(uninstall::kUninstallKey) + "\\" + what.title;
  if (!registry.WriteString(root, key, "DisplayName", what.title)) return false;
  registry.WriteString(root, key, "DisplayIcon", uninstaller + ",0");
  registry.WriteString(root, key, "UninstallString", uninstaller);
  registry.WriteString(root, key, "InstallLocation", destination);
  const uint64_t kb =
      std::min<uint64_t>(what.estimatedSizeKB, std::numeric_limits<uint32_t>::max());
  registry.WriteDword(root, key, "EstimatedSize", static_cast<uint32_t>(kb));
  registry.WriteDword(root, key, "NoModify", 1);
  registry.WriteDword(root, key, "NoRepair", 1);
  registry.WriteString(root, key, "QuietUninstallString", "\"" + uninstaller + "\" /S");
  return true;
}

}  // namespace

std::string UninstallerName(platform::FileSystem& files, const std::string& destination) {
  const std::string dir = WithoutTrailingBackslash(destination) + "\\";
  if (!files.FileExists(dir + "Uninst.exe")) return "Uninst.exe";
  int n = 0;
  while (n < 500 && files.FileExists(dir + "Uninst" + std::to_string(n) + ".exe")) ++n;
  return "Uninst" + std::to_string(n) + ".exe";
}

RegistrationResult RegisterUninstaller(const UninstallRegistration& what, platform::Services& os) {
  RegistrationResult result;
  if (!what.fullUninstall) return result;
  const std::string source = WithoutTrailingBackslash(what.startDir) + "\\" + kUninstallerTemplate;
  if (!os.files->FileExists(source)) return result;

  const std::string destination = WithoutTrailingBackslash(what.destination);
  result.uninstaller = destination + "\\" + UninstallerName(*os.files, destination);
  if (!os.files->Copy(source, result.uninstaller, true)) {
    result.status = RegistrationResult::Failed;
    result.error = "The uninstaller could not be copied to " + result.uninstaller + ".\r\n" +
                   what.title + " is installed but cannot be removed through Windows.";
    return result;
  }
  const std::string manifest = destination + "\\" + uninstall::kManifestName;
  if (!os.files->WriteFile(manifest,
                           uninstall::ManifestText(what.title, what.texts, what.uninstallList))) {
    // An uninstaller without its manifest could remove nothing: it does not stay either.
    os.files->Delete(result.uninstaller);
    result.status = RegistrationResult::Failed;
    result.error = "The uninstall information could not be written to " + manifest + ".\r\n" +
                   what.title + " is installed but cannot be removed through Windows.";
    return result;
  }

  for (platform::RegRoot root : {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
    if (WriteEntry(*os.registry, root, what, destination, result.uninstaller)) {
      result.status = RegistrationResult::Registered;
      result.root = root;
      return result;
    }
  }
  result.status = RegistrationResult::NoEntry;
  return result;
}

}  // namespace qm::install
