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

bool Win32FileSystem::CreateDir(const std::string& path) {
  return !path.empty() && CreateDirectoryW(Widen(path).c_str(), nullptr);
}

bool Win32FileSystem::Delete(const std::string& path) {
  return !path.empty() && DeleteFileW(Widen(path).c_str());
}

bool Win32FileSystem::ClearAttributes(const std::string& path) {
  return !path.empty() && SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool Win32FileSystem::Copy(const std::string& source, const std::string& destination,
                           bool replace) {
  return CopyFileW(Widen(source).c_str(), Widen(destination).c_str(), replace ? FALSE : TRUE);
}

bool Win32FileSystem::ChangeDirectory(const std::string& path) {
  return !path.empty() && SetCurrentDirectoryW(Widen(path).c_str());
}

}  // namespace qm::win32
