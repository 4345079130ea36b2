// System folders and environment variables.
#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

// Calls a GetXxxDirectoryW-style function that reports the size it needs; "" on failure.
template <class Fn>
std::string QueryFolder(Fn fn) {
  std::wstring buf(MAX_PATH + 1, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT n = fn(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Utf8(std::wstring_view(buf.data(), n));
    buf.assign(n + 1, L'\0');
  }
  return {};
}

}  // namespace

std::string Win32SystemInfo::TempDirectory() {
  return QueryFolder([](wchar_t* b, UINT n) { return static_cast<UINT>(GetTempPathW(n, b)); });
}

std::string Win32SystemInfo::WindowsDirectory() {
  return QueryFolder([](wchar_t* b, UINT n) { return GetWindowsDirectoryW(b, n); });
}

std::string Win32SystemInfo::SystemDirectory() {
  return QueryFolder([](wchar_t* b, UINT n) { return GetSystemDirectoryW(b, n); });
}

std::optional<std::string> Win32SystemInfo::Environment(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const std::wstring wname = Wide(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring buf(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return std::string();
  return Utf8(std::wstring_view(buf.data(), got));
}

}  // namespace qm::win32
