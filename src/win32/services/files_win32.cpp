// File and directory operations.
#include <algorithm>

#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Wide(path).c_str());
}

}  // namespace

bool Win32FileSystem::FileExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::DirectoryExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::Failed() {
  const DWORD error = GetLastError();
  accessDenied_ = error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD;
  return false;
}

bool Win32FileSystem::CreateDir(const std::string& path) {
  if (path.empty()) return false;
  return CreateDirectoryW(Wide(path).c_str(), nullptr) || Failed();
}

bool Win32FileSystem::Delete(const std::string& path) {
  if (path.empty()) return false;
  return DeleteFileW(Wide(path).c_str()) || Failed();
}

bool Win32FileSystem::ClearAttributes(const std::string& path) {
  return !path.empty() && SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool Win32FileSystem::Copy(const std::string& source, const std::string& destination,
                           bool replace) {
  return CopyFileW(Wide(source).c_str(), Wide(destination).c_str(), replace ? FALSE : TRUE) ||
         Failed();
}

bool Win32FileSystem::ChangeDirectory(const std::string& path) {
  return !path.empty() && SetCurrentDirectoryW(Wide(path).c_str());
}

std::string Win32FileSystem::CurrentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  DWORD got = GetCurrentDirectoryW(n, buf.data());
  return got && got < n ? Utf8(std::wstring_view(buf.data(), got)) : std::string();
}

platform::DriveType Win32FileSystem::DriveKind(const std::string& root) {
  switch (GetDriveTypeW(Wide(root).c_str())) {
    case DRIVE_NO_ROOT_DIR:
      return platform::DriveType::NoRootDir;
    case DRIVE_REMOVABLE:
      return platform::DriveType::Removable;
    case DRIVE_FIXED:
      return platform::DriveType::Fixed;
    case DRIVE_REMOTE:
      return platform::DriveType::Remote;
    case DRIVE_CDROM:
      return platform::DriveType::CdRom;
    case DRIVE_RAMDISK:
      return platform::DriveType::RamDisk;
    default:
      return platform::DriveType::Unknown;
  }
}

std::optional<uint64_t> Win32FileSystem::FreeBytes(const std::string& root) {
  ULARGE_INTEGER avail{};
  // A missing drive must not bring up the system's "insert a disk" box.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  BOOL ok = GetDiskFreeSpaceExW(Wide(root).c_str(), &avail, nullptr, nullptr);
  SetErrorMode(oldMode);
  if (!ok) return std::nullopt;
  return avail.QuadPart;
}

std::optional<std::string> Win32FileSystem::ReadHead(const std::string& path, size_t count) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes(count, '\0');
  DWORD got = 0;
  BOOL ok = ::ReadFile(h, bytes.data(), static_cast<DWORD>(count), &got, nullptr);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

bool Win32FileSystem::IsReadOnly(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool Win32FileSystem::ReadFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buf, got);
  }
  CloseHandle(h);
  return ok;
}

bool Win32FileSystem::WriteFile(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  const std::wstring wpath = Wide(path);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ok = ::WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  ok = CloseHandle(h) && ok;
  // A file that could not be written whole is not left behind half-written.
  if (!ok) DeleteFileW(wpath.c_str());
  return ok;
}

bool Win32FileSystem::RemoveDir(const std::string& path) {
  return !path.empty() && RemoveDirectoryW(Wide(path).c_str());
}

std::optional<std::vector<std::string>> Win32FileSystem::ListDir(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string pattern = path;
  if (pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Wide(pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty root folder has no entries at all; anything else is a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && DirectoryExists(path))
      return std::vector<std::string>();
    return std::nullopt;
  }
  std::vector<std::string> names;
  do {
    std::wstring_view name(fd.cFileName);
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

bool Win32FileSystem::IsReparsePoint(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace qm::win32
