// File and directory operations.
#include "win32/services/services_win32.h"
#include "win32/services/wide.h"

namespace qm::win32 {

namespace {

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Widen(path).c_str());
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
  return CreateDirectoryW(Widen(path).c_str(), nullptr) || Failed();
}

bool Win32FileSystem::Delete(const std::string& path) {
  if (path.empty()) return false;
  return DeleteFileW(Widen(path).c_str()) || Failed();
}

bool Win32FileSystem::ClearAttributes(const std::string& path) {
  return !path.empty() && SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool Win32FileSystem::Copy(const std::string& source, const std::string& destination,
                           bool replace) {
  return CopyFileW(Widen(source).c_str(), Widen(destination).c_str(), replace ? FALSE : TRUE) ||
         Failed();
}

bool Win32FileSystem::ChangeDirectory(const std::string& path) {
  return !path.empty() && SetCurrentDirectoryW(Widen(path).c_str());
}

std::string Win32FileSystem::CurrentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  DWORD got = GetCurrentDirectoryW(n, buf.data());
  return got && got < n ? Narrow(std::wstring_view(buf.data(), got)) : std::string();
}

platform::DriveType Win32FileSystem::DriveKind(const std::string& root) {
  switch (GetDriveTypeW(Widen(root).c_str())) {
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
  BOOL ok = GetDiskFreeSpaceExW(Widen(root).c_str(), &avail, nullptr, nullptr);
  SetErrorMode(oldMode);
  if (!ok) return std::nullopt;
  return avail.QuadPart;
}

std::optional<std::string> Win32FileSystem::ReadHead(const std::string& path, size_t count) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ,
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

}  // namespace qm::win32
