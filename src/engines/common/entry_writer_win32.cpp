// The entry writer's file-system calls on Windows, straight on the Win32 API: one CreateFileW
// per entry, WriteFile without a runtime buffer in between, the time and attributes set
// through the open handle, the rename through it too (a MoveFileExW when a file is replaced).
// Paths go to the system in their long form
// ("\\?\C:\..."), made by GetFullPathNameW, which first applies the system's usual name rules
// (trailing dots and blanks of a name are dropped), so a name means what it would mean in a
// short path.
#ifdef _WIN32

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/common/entry_writer_os.h"

namespace qm::engines::file_os {

namespace {

std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use";
    case ERROR_PATH_NOT_FOUND:
      return "the folder does not exist";
    case ERROR_FILENAME_EXCED_RANGE:
      return "the name is too long";
    case ERROR_INVALID_NAME:
      return "the name is not valid here";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFullReason;
    default:
      return "Windows error " + std::to_string(code);
  }
}

bool Failed(OsError* error, DWORD code) {
  if (!error) return false;
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      error->kind = OsError::Kind::kExists;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error->kind = OsError::Kind::kDiskFull;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      error->kind = OsError::Kind::kNameTooLong;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      error->kind = OsError::Kind::kNotFound;
      break;
    default:
      error->kind = OsError::Kind::kOther;
  }
  error->text = ErrorText(code);
  return false;
}

bool LastFailed(OsError* error) {
  return Failed(error, GetLastError());
}

// The long form of `path`: absolute, "\" between names, with the "\\?\" (or "\\?\UNC\")
// prefix that lifts the classic length limit.
std::wstring Long(const fs::path& path) {
  const std::wstring& in = path.native();
  if (in.rfind(L"\\\\?\\", 0) == 0) return in;
  std::wstring full(in.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(in.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return in;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE AsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

FileHandle CreateNew(const fs::path& path, OsError* error) {
  // DELETE: the right to rename it through this handle.
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    LastFailed(error);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool WriteAll(FileHandle file, const void* data, size_t size, OsError* error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(AsHandle(file), p, chunk, &put, nullptr)) return LastFailed(error);
    if (put == 0) return Failed(error, ERROR_WRITE_FAULT);
    p += put;
    size -= put;
  }
  return true;
}

void ApplyMeta(FileHandle file, const EntryMeta& meta) {
  FILE_BASIC_INFO info{};  // zero: leave as it is
  bool change = false;
  if (meta.modified && ToFileSystemTime(*meta.modified)) {
    // 100 ns ticks since 1601.
    const int64_t ticks =
        (meta.modified->seconds + 11644473600LL) * 10000000LL + meta.modified->nanoseconds / 100;
    if (ticks > 0) {
      info.LastWriteTime.QuadPart = ticks;
      change = true;
    }
  }
  const bool readOnly = meta.unixMode ? (*meta.unixMode & 0200) == 0 : meta.readOnly;
  if (readOnly) {
    info.FileAttributes = FILE_ATTRIBUTE_READONLY;
    change = true;
  }
  if (change) SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &info, sizeof info);
}

bool Close(FileHandle file, OsError* error) {
  if (!CloseHandle(AsHandle(file))) return LastFailed(error);
  return true;
}

const bool kRenamesOpenFiles = true;

bool RenameOpen(FileHandle file, const fs::path& to, OsError* error) {
  // The system's own form of the long name: "\\?\C:\..." becomes "\??\C:\...".
  std::wstring name = Long(to);
  if (name.rfind(L"\\\\?\\", 0) != 0) return Failed(error, ERROR_INVALID_NAME);
  name[1] = L'?';
  const size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  if (SetFileInformationByHandle(AsHandle(file), FileRenameInfo, info,
                                 static_cast<DWORD>(buffer.size())))
    return true;
  return LastFailed(error);
}

void CloseQuietly(FileHandle file) {
  if (file != kNoFile) CloseHandle(AsHandle(file));
}

void RemoveFile(const fs::path& path) {
  const std::wstring p = Long(path);
  if (!DeleteFileW(p.c_str()) && GetLastError() == ERROR_ACCESS_DENIED) {
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(p.c_str());
  }
}

Node What(const fs::path& path) {
  const DWORD a = GetFileAttributesW(Long(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Node::kNone : Node::kOther;
  }
  // Symbolic links and junctions are reparse points; so are the links that Wine shows for the
  // symbolic links of the file system beneath it.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return Node::kLink;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return Node::kFolder;
  if (a & FILE_ATTRIBUTE_DEVICE) return Node::kOther;
  return (a & FILE_ATTRIBUTE_READONLY) ? Node::kReadOnlyFile : Node::kFile;
}

bool MakeFolder(const fs::path& path, OsError* error) {
  if (CreateDirectoryW(Long(path).c_str(), nullptr)) return true;
  return LastFailed(error);
}

bool MoveNew(const fs::path& from, const fs::path& to, OsError* error) {
  if (MoveFileExW(Long(from).c_str(), Long(to).c_str(), 0)) return true;
  return LastFailed(error);
}

bool MoveReplace(const fs::path& from, const fs::path& to, OsError* error) {
  if (MoveFileExW(Long(from).c_str(), Long(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  return LastFailed(error);
}

bool MakeWritable(const fs::path& path) {
  const std::wstring p = Long(path);
  const DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES ||
      (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  const DWORD without = a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesW(p.c_str(), without ? without : FILE_ATTRIBUTE_NORMAL) != 0;
}

}  // namespace qm::engines::file_os

#endif  // _WIN32
