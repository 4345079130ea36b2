// The few file-system calls the entry writer makes, one implementation per system
// (entry_writer_posix.cpp, entry_writer_win32.cpp): each entry costs one create, large writes,
// one call that sets its time and attributes through the open handle, one rename and a close.
// Windows renames the file through its open handle, which spares the system finding and
// opening it again by its name.
// Folders are made one level at a time, and what is at a path is looked at without following
// links. On Windows every path goes to the system in its long form, so names up to the file
// system's limit work however deep they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engines/common/entry_writer.h"

namespace qm::engines::file_os {

namespace fs = std::filesystem;

struct OsError {
  enum class Kind { kOther, kExists, kDiskFull, kNameTooLong, kNotFound };
  Kind kind = Kind::kOther;
  std::string text;  // the system's words
};

// An open file; kNoFile when none.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Creates `path` for writing; fails (kExists) when anything of that name is there, so a link
// or a file put there by someone else is never written through.
FileHandle CreateNew(const fs::path& path, OsError* error);
bool WriteAll(FileHandle file, const void* data, size_t size, OsError* error);
// Gives the file the time and attributes of `meta` through its handle.
void ApplyMeta(FileHandle file, const EntryMeta& meta);
// Closes a file; false when closing shows that data did not reach the disk.
bool Close(FileHandle file, OsError* error);
// Whether a finished file is renamed while it is still open (RenameOpen), and closed after.
extern const bool kRenamesOpenFiles;
// Renames the open `file` to `to` when nothing is there; the file stays open.
bool RenameOpen(FileHandle file, const fs::path& to, OsError* error);
// Closes a file that is to be removed.
void CloseQuietly(FileHandle file);
void RemoveFile(const fs::path& path);

enum class Node { kNone, kFile, kReadOnlyFile, kFolder, kLink, kOther };
// What is at `path`, not following a link (a junction counts as a link).
Node What(const fs::path& path);

// Makes one folder; kExists when something of that name is there.
bool MakeFolder(const fs::path& path, OsError* error);
// Renames `from` to `to` when nothing is at `to` (kExists otherwise).
bool MoveNew(const fs::path& from, const fs::path& to, OsError* error);
// Renames `from` to `to`, replacing the file there.
bool MoveReplace(const fs::path& from, const fs::path& to, OsError* error);
// Takes the read-only attribute (the write permission) back from a file.
bool MakeWritable(const fs::path& path);

// How long one name in a folder may be, in the units of fs::path's native string.
constexpr size_t kNameLimit = 255;

}  // namespace qm::engines::file_os
