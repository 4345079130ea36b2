// Makes a symbolic link to a folder for the tests of what is never written through one:
// natively, or under Wine as a link of the file system beneath (made by its own `ln`, which
// Wine starts), which is what a user's link looks like to a Windows program there.
#pragma once

#include <filesystem>

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace qm::engines::testing {

// Makes `link` a link to the folder `target`; false where no link can be made.
inline bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  constexpr DWORD kUnprivileged = 2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  auto isLink = [&] {
    const DWORD a = GetFileAttributesW(link.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  // Wine answers this call with success and makes nothing.
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
      isLink())
    return true;
  using UnixName = char*(__cdecl*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  auto quoted = [&](const std::filesystem::path& p) {
    char* name = unixName(std::filesystem::absolute(p).c_str());
    if (!name) return std::wstring();
    std::wstring w;
    for (const char* c = name; *c; ++c) w += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    HeapFree(GetProcessHeap(), 0, name);
    return L"\"" + w + L"\"";
  };
  std::wstring command = L"/bin/ln -s " + quoted(target) + L" " + quoted(link);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The link may show a moment after `ln` has ended.
  for (int i = 0; i < 50 && !isLink(); ++i) Sleep(100);
  return isLink();
#else
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return !ec;
#endif
}

}  // namespace qm::engines::testing
