// The rules of the folder a program is installed into: the folder name made from a program's
// caption, the program's own folder kept when the user picks another place for it, the volume
// a folder lies on, and the checks a folder must pass before anything is made for it, each
// with the message that tells the user what is wrong.
#pragma once

#include <optional>
#include <string>

#include "platform/services.h"

namespace qm::install {

// Folders may have at most this many characters: the system's classic path buffer less room
// for a file name inside (MAX_PATH - 12). Longer ones cannot be made without long-path support.
inline constexpr size_t kMaxFolderCharacters = 248;

// A program's caption made into a valid folder name: characters Windows does not allow in names
// become blanks, runs of blanks one blank, blanks and dots at either end go, a name Windows
// reserves for a device gets "_" appended, and the name is cut to 64 characters. "Program" when
// nothing is left.
std::string FolderNameFromCaption(const std::string& caption);

// The last part of a folder path ("Marsh Chess" of "C:\Program Files\Marsh Chess\"); empty for
// a drive's or a share's top folder and for an empty path.
std::string LastFolderName(const std::string& folder);

// The folder picked in the tree with the program's own folder `name` as its last part, as the
// picked folder's new subfolder; a picked folder that already ends in that name stays as it is.
std::string WithProgramFolder(const std::string& picked, const std::string& name);

// The top folder of the volume a full path lies on, with its backslash: "C:\" for a drive path,
// "\\server\share\" for a network path; empty for anything else (a relative path).
std::string VolumeRoot(const std::string& path);

// Why `name` cannot be the name of a folder (characters Windows forbids, a reserved device
// name, nothing at all); nothing when it can.
std::optional<std::string> FolderNameRefusal(const std::string& name);

// Why nothing can be installed into `folder` (without a trailing backslash, but a drive's top
// folder with its own): empty, too long, not a full path, forbidden characters or reserved
// names in one of its parts, a drive's or share's top folder, a drive that does not exist, a
// network share that cannot be reached. Nothing when it may be used. `programFolder` is the
// program's own folder name, for the examples the messages give.
std::optional<std::string> FolderRefusal(const std::string& folder, platform::FileSystem& files,
                                         const std::string& programFolder);

// Makes every missing level of `folder` below its volume's top folder; false at the first level
// that could not be made. Network folders are made below their share.
bool MakeFolder(platform::FileSystem& files, const std::string& folder);

}  // namespace qm::install
