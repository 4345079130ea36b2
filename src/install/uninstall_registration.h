// Making an installation removable: the uninstaller copied from the disc's template, the
// manifest it reads (uninstall/manifest.h), and the uninstall entry Windows lists under "Apps &
// features". Each program in a folder has its own uninstaller and manifest ("Uninst.exe" and
// "uninst.xml" for the first, "Uninst2.exe" and "uninst2.xml" for the next, ...); installing a
// program again into its folder replaces its own pair and its own entry.
//
// The registration is planned first (every name, every byte and every value decided) and then
// written step by step: the uninstaller, the manifest, each value of the entry, and the
// manifests of the program's other copies that give up shortcuts this installation now owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "catalogue/texts.h"
#include "install/installed.h"
#include "platform/services.h"

namespace qm::install {

// The uninstaller template beside Setup.exe on the disc.
inline constexpr char kUninstallerTemplate[] = "uninst.ex_";

// What the catalogue tells about a program beyond its name, for the uninstall entry. They come
// from the program's quick-info fields (CUSTOM1 to CUSTOM5) by their captions, compared without
// regard to case or a closing colon: "Version" gives DisplayVersion; "Publisher", "Developer",
// "Manufacturer" or "Author" give Publisher; "Homepage", "Home page", "Website", "Web site",
// "Internet" or "URL" give URLInfoAbout. Empty and "-" values count as none.
struct ProgramFacts {
  std::string version, publisher, url;
};
ProgramFacts FactsOf(const catalogue::Catalogue& cat, const catalogue::MenuDataRec& entry);

struct UninstallRegistration {
  std::string title;         // the program's name: manifest NAME and DisplayName
  ProgramIdentity identity;  // the catalogue and the program, written into the entry
  std::string destination;   // installation folder, without a trailing backslash
  std::string startDir;      // the disc folder that may hold the uninstaller template
  bool fullUninstall = false;
  std::vector<std::string> uninstallList;  // in the order the items were added
  catalogue::TLanguageQMBasic texts;
  uint64_t estimatedSizeKB = 0;  // EstimatedSize; capped at the largest DWORD
  ProgramFacts facts;
  std::string installDate;  // InstallDate, "yyyymmdd"
};

// One value of the uninstall entry: a string, or a DWORD when `number` is set.
struct EntryValue {
  std::string name;
  std::string text;
  std::optional<uint32_t> number;
};

// A file the registration writes: first under `temporary`, then renamed to `path`, so that
// `path` never holds a partial file.
struct PlannedFile {
  std::string path, temporary;
  std::string bytes;  // for a manifest; the uninstaller is copied from the template
};

struct RegistrationPlan {
  std::string source;  // the uninstaller template
  PlannedFile uninstaller;
  PlannedFile manifest;
  // The program's uninstaller and manifest were there already and are replaced.
  bool replacesOwn = false;
  std::string key;  // the entry's name under the uninstall key
  // Where the entry goes: the first root that takes it. An entry that is replaced is first
  // deleted under `replacedRoot`, so no value of the earlier installation stays.
  std::vector<platform::RegRoot> roots;
  std::optional<platform::RegRoot> replacedRoot;
  std::vector<EntryValue> values;  // in the order they are written
  // The manifests of the program's copies in other folders, rewritten without the shortcuts
  // this installation made over theirs: each copy then removes only what is still its own.
  std::vector<PlannedFile> otherManifests;
};

// The bytes the uninstall support takes in the installation folder, for the space check before
// anything is unpacked: the template and the manifest with room for its list. 0 when none is
// made (no full uninstall asked for, or no template on the disc).
uint64_t UninstallSupportBytes(const UninstallRegistration& what, platform::FileSystem& files);

// Decides names, bytes and values; nothing is written. Nothing when no support is made.
std::optional<RegistrationPlan> PlanRegistration(const UninstallRegistration& what,
                                                 platform::Services& os);

// The steps, in the order RegisterUninstaller takes them.
bool CopyUninstaller(const RegistrationPlan& plan, platform::FileSystem& files);
bool WritePlannedFile(const PlannedFile& file, platform::FileSystem& files);
// Writes the entry's values one by one under the first root that takes them; the root, or
// nothing when none did.
std::optional<platform::RegRoot> WriteEntry(const RegistrationPlan& plan,
                                            platform::Registry& registry);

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
  std::string manifest;                   // full path of the manifest
  std::string key;                        // the entry's name under the uninstall key
  std::string error;                      // for Failed: the message to show the user
};

// Plans and writes the registration. The entry holds DisplayName, DisplayIcon and
// UninstallString (quoted), InstallLocation, EstimatedSize, NoModify, NoRepair,
// QuietUninstallString, InstallDate, DisplayVersion, Publisher and URLInfoAbout when the
// catalogue gives them, and the catalogue and program it came from. It goes under HKLM, or
// under HKCU when HKLM cannot be written. Nothing is registered when the uninstaller or the
// manifest could not be written: `error` says which, and the caller ends the installation.
RegistrationResult RegisterUninstaller(const UninstallRegistration& what, platform::Services& os);

}  // namespace qm::install
