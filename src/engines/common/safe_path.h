// Where an archive entry may be written. Every engine resolves entry names through here, so
// no archive can place a file outside the directory it is extracted into.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engines {

// Turns an entry name as stored in an archive (UTF-8, "/" or "\" separators) into a relative
// path of plain components joined by "/". Refuses (returns nothing and sets `why`) names that
// are empty, absolute, carry a drive letter or a UNC prefix, contain a ".." component, a ":"
// (alternate data streams), a control character, or a component that is a reserved device
// name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and their superscript forms COM¹-COM³,
// LPT¹-LPT³, with or without an extension). "."
// components and repeated separators are dropped.
std::optional<std::string> SanitizeEntryName(std::string_view name, std::string* why = nullptr);

// An entry name as it may appear in a message: control characters (a NUL byte included, which
// would end the text wherever it is passed on as a C string) are shown as "\xNN".
std::string PrintableName(std::string_view name);

// Converts a UTF-8 path to a filesystem path (wide on Windows).
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& p);

// `entryName` under `destDir`, by the checks above alone, without looking at the file system.
// For a writer that checks the folders itself (EntryWriter with the same destination).
std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& destDir,
                                               std::string_view entryName,
                                               std::string* why = nullptr);

// Resolves `entryName` under `destDir`. Besides the checks above, refuses a target whose
// existing parent components inside `destDir` include a symbolic link or junction, since
// writing through it could leave the destination.
std::optional<std::filesystem::path> ResolveUnder(const std::filesystem::path& destDir,
                                                  std::string_view entryName,
                                                  std::string* why = nullptr);

}  // namespace qm::engines
