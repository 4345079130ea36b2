// Removing an installation by its manifest. Only what lies inside the installation folder, and
// shortcuts in the Start-menu and desktop folders, is ever touched: every other manifest line is
// refused and reported.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "uninstall/manifest.h"

namespace qm::uninst {

// Where the uninstaller runs and which folders bound what it may remove. Paths are full Windows
// paths without a trailing backslash.
struct Places {
  std::string installDir;   // the uninstaller's own folder
  std::string uninstaller;  // the uninstaller's own file
  std::string manifest;     // its manifest (uninstall::ManifestNameFor the uninstaller's name)
  // Start menu, its Programs and Startup folders, desktop; the user's and all users'. Shortcuts
  // and empty folders inside them may go; these folders themselves never do.
  std::vector<std::string> shortcutRoots;
  // The Windows and system folders: nothing inside them is ever removed.
  std::vector<std::string> protectedDirs;
  // What the other programs installed into the same folder list (full paths): it stays.
  std::vector<std::string> keptForOthers;
};

// The items the other manifests in the installation folder list ("uninst*.xml" beside this
// one's), as full paths: what other programs installed there.
std::vector<std::string> ItemsOfOtherPrograms(const Places& places, platform::FileSystem& files);

enum class ItemKind {
  File,            // a file inside the installation folder
  Folder,          // a folder inside the installation folder, removed once empty
  Shortcut,        // a .lnk file inside a shortcut root
  ShortcutFolder,  // a folder inside a shortcut root, removed once empty
  Link,            // a symbolic link or junction: the link goes, what it leads to stays
  Own              // the uninstaller or its manifest, which go last in any case
};

struct ResolvedItem {
  bool allowed = false;
  std::string path;  // the full path, when allowed
  ItemKind kind = ItemKind::File;
  std::string reason;  // why it was refused
};

// Decides what one manifest line names and whether it may be removed. A relative line is
// relative to the installation folder. Refused: empty lines, network and device paths, paths
// without a drive or relative to a drive, "..", alternate data streams, reserved device names,
// wildcards, drive roots, anything in a protected folder, anything outside the installation
// folder other than a shortcut or a folder inside a shortcut root, and anything reached
// through a link or junction. A line ending in a backslash, or naming an existing folder, is a
// folder; a line naming a link is a link, whatever it leads to.
ResolvedItem ResolveItem(const std::string& listed, const Places& places,
                         platform::FileSystem& files);

// Whether `places` allows any removal: not from a drive root or a protected folder.
std::optional<std::string> PlacesProblem(const Places& places);

struct RemovalReport {
  struct Refusal {
    std::string listed, reason;
  };
  std::vector<std::string> keptFolders;  // listed folders that still hold files nobody listed
  std::vector<std::string> failed;       // items that are still there after trying
  std::vector<Refusal> refused;          // manifest lines that were not touched
  std::vector<std::string> shared;       // listed, but another program there lists them too
  std::vector<platform::RegRoot> entriesRemoved;  // roots whose uninstall entry was deleted
  bool installDirKept = false;  // the installation folder holds more than the uninstaller
  // Everything listed is gone.
  bool Complete() const { return keptFolders.empty() && failed.empty() && refused.empty(); }
};

// Called before each step: the text of the phase, steps done and the number of steps.
using RemovalProgress = std::function<void(const std::string& phase, size_t done, size_t total)>;

// Removes the installation: files, then folders once empty, then shortcuts and the Start-menu
// folders they leave empty, then the manifest, then the uninstall entry under HKLM and HKCU
// (every entry whose UninstallString names this uninstaller). What another program in the
// folder lists stays. The uninstaller's own file is left to the caller.
RemovalReport RemoveInstallation(const uninstall::Manifest& manifest, const Places& places,
                                 platform::Services& os, const RemovalProgress& progress);

// The closing message: UNINSTALLREMOVEDMSG1, the name and UNINSTALLREMOVEDMSG2, followed by
// the folders that were kept and the items that could not or may not be removed.
std::string FinalMessage(const uninstall::Manifest& manifest, const RemovalReport& report,
                         const Places& places);

// The message for a manifest that is missing or damaged: nothing is removed then.
std::string ManifestProblemMessage(const uninstall::ManifestRead& read, const std::string& path);

// The exit code of a silent removal: 0 when everything listed was removed, 1 otherwise, and 2
// when the manifest could not be used.
inline constexpr int kExitIncomplete = 1;
inline constexpr int kExitNoManifest = 2;

}  // namespace qm::uninst
