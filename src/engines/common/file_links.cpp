#include "engines/common/file_links.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "engines/common/safe_path.h"

namespace qm::engines {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

std::string SystemText(DWORD error) {
  return "system error " + std::to_string(error);
}

}  // namespace

bool MakeSymbolicLink(const fs::path& at, const std::string& target, bool toFolder,
                      std::string* why) {
  std::string native = target;
  for (char& c : native)
    if (c == '/') c = '\\';
  const std::wstring to = PathFromUtf8(native).wstring();
  const DWORD kind = toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // A user may make links without the administrator's right where the system allows it
  // (developer mode); systems that predate that flag refuse it as an invalid parameter.
  BOOLEAN made = CreateSymbolicLinkW(at.c_str(), to.c_str(),
                                     kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  DWORD error = made ? 0 : GetLastError();
  if (!made && error == ERROR_INVALID_PARAMETER) {
    made = CreateSymbolicLinkW(at.c_str(), to.c_str(), kind);
    error = made ? 0 : GetLastError();
  }
  // Some systems report a link they did not make: only one that is there counts.
  if (made && !IsLink(at)) {
    made = FALSE;
    error = ERROR_NOT_SUPPORTED;
  }
  if (made) return true;
  if (why) {
    *why = error == ERROR_PRIVILEGE_NOT_HELD
               ? "the user may not make symbolic links"
               : "the system makes no symbolic link here (" + SystemText(error) + ")";
  }
  return false;
}

bool MakeHardLink(const fs::path& at, const fs::path& existing, std::string* why) {
  if (CreateHardLinkW(at.c_str(), existing.c_str(), nullptr)) return true;
  if (why) *why = "the file system makes no hard link here (" + SystemText(GetLastError()) + ")";
  return false;
}

bool RemoveLink(const fs::path& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is removed as a folder; the folder it leads to is not touched.
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) != 0
                                        : DeleteFileW(path.c_str()) != 0;
}

#else

bool MakeSymbolicLink(const fs::path& at, const std::string& target, bool, std::string* why) {
  if (::symlink(target.c_str(), at.c_str()) == 0) return true;
  if (why)
    *why = std::string("the system makes no symbolic link here (") + std::strerror(errno) + ")";
  return false;
}

bool MakeHardLink(const fs::path& at, const fs::path& existing, std::string* why) {
  if (::link(existing.c_str(), at.c_str()) == 0) return true;
  if (why)
    *why = std::string("the file system makes no hard link here (") + std::strerror(errno) + ")";
  return false;
}

bool RemoveLink(const fs::path& path) {
  return ::unlink(path.c_str()) == 0;
}

#endif

}  // namespace qm::engines
