// Making an installation removable: the uninstaller copied from the disc's template, the
// manifest uninst.xml it reads (uninstall/manifest.h), and the uninstall entry Windows lists
// under "Apps & features".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/texts.h"
#include "platform/services.h"

namespace qm::install {

// The uninstaller template beside Setup.exe on the disc.
inline constexpr char kUninstallerTemplate[] = "uninst.ex_";

// The uninstaller's file name in `destination` (no trailing backslash): "Uninst.exe" when that
// is free, else the first free "Uninst0.exe" ... "Uninst499.exe", else "Uninst500.exe" (which is
// then replaced).
std::string UninstallerName(platform::FileSystem& files, const std::string& destination);

struct UninstallRegistration {
  std::string title;        // the program's name: manifest NAME, registry key and DisplayName
  std::string destination;  // installation folder, without a trailing backslash
  std::string startDir;     // the disc folder that may hold the uninstaller template
  bool fullUninstall = false;
  std::vector<std::string> uninstallList;  // in the order the items were added
  catalogue::TLanguageQMBasic texts;
  uint64_t estimatedSizeKB = 0;  // EstimatedSize; capped at the largest DWORD
};

struct RegistrationResult {
  enum Status {
    NotRequested,  // no full uninstall asked for, or no template on the disc: nothing was done
    Registered,    // uninstaller and manifest written; `root` says where the entry went
    NoEntry,       // uninstaller and manifest written, but neither HKLM nor HKCU took the entry
    Failed         // the uninstaller or the manifest could not be written; no entry; see `error`
  };
  Status status = NotRequested;
  std::optional<platform::RegRoot> root;  // LocalMachine, or CurrentUser as the fallback
  std::string uninstaller;                // full path of the copied uninstaller
  std::string error;                      // for Failed: the message to show the user
};

// Copies the template into the destination, writes the manifest and the uninstall entry:
// DisplayName, DisplayIcon and UninstallString first, then InstallLocation, EstimatedSize,
// NoModify, NoRepair and QuietUninstallString. The entry goes under HKLM, or under HKCU when
// HKLM cannot be written. Nothing is registered when the uninstaller or the manifest could not
// be written: the caller shows `error` in an error box.
RegistrationResult RegisterUninstaller(const UninstallRegistration& what, platform::Services& os);

}  // namespace qm::install
