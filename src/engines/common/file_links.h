// Symbolic and hard links in the file system, for the link entries of packages. On Windows
// the standard library neither asks for a symbolic link the way a user without the
// administrator's right may have one nor sees a link it meets, so this asks the system itself.
#pragma once

#include <filesystem>
#include <string>

namespace qm::engines {

// Makes a symbolic link at `at` (where nothing is) to `target`, a relative path with "/"
// between folders. `toFolder`: the target is a folder (Windows makes the two kinds apart).
// False, with `why`, where the system does not let the user make one.
bool MakeSymbolicLink(const std::filesystem::path& at, const std::string& target, bool toFolder,
                      std::string* why);

// Makes a hard link at `at` (where nothing is) to the file `existing`. False, with `why`,
// where the file system has none.
bool MakeHardLink(const std::filesystem::path& at, const std::filesystem::path& existing,
                  std::string* why);

// Whether `path` is itself a symbolic link, a junction or another reparse point (the entry
// writer's check, declared here for the link code).
bool IsLink(const std::filesystem::path& path);

// Removes the link at `path` itself, never what it leads to.
bool RemoveLink(const std::filesystem::path& path);

}  // namespace qm::engines
