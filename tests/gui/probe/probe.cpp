// A stand-in program for the GUI tests: records the folder it was started in and its command
// line (UTF-8, one per line) in the file named by QM_PROBE_OUT, then exits with code 7.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

}  // namespace

int wmain() {
  wchar_t out[MAX_PATH * 2];
  if (!GetEnvironmentVariableW(L"QM_PROBE_OUT", out, MAX_PATH * 2)) return 1;
  wchar_t cwd[MAX_PATH * 2];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, cwd);
  std::string text = Utf8(std::wstring(cwd, n)) + "\n" + Utf8(GetCommandLineW()) + "\n";
  HANDLE f = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  return 7;
}
