// Starting files through the shell, optionally waiting for the program to end.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "win32/kit/wide.h"
#include "win32/services/com_init.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

int ShowCommand(platform::ShowMode show) {
  switch (show) {
    case platform::ShowMode::Minimized:
      return SW_SHOWMINIMIZED;
    case platform::ShowMode::Maximized:
      return SW_SHOWMAXIMIZED;
    case platform::ShowMode::Normal:
      break;
  }
  return SW_SHOWNORMAL;
}

const wchar_t* OrNull(const std::wstring& s) {
  return s.empty() ? nullptr : s.c_str();
}

}  // namespace

int Win32Shell::ExecuteFile(const std::string& verb, const std::string& file,
                            const std::string& parameters, const std::string& directory,
                            platform::ShowMode show, bool wait) {
  EnsureComInitialized();
  const std::wstring wverb = Wide(verb), wfile = Wide(file), wparams = Wide(parameters),
                     wdir = Wide(directory);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof(sei);
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.hwnd = GetActiveWindow();
  sei.lpVerb = OrNull(wverb);
  sei.lpFile = wfile.c_str();
  sei.lpParameters = OrNull(wparams);
  sei.lpDirectory = OrNull(wdir);
  sei.nShow = ShowCommand(show);
  if (!ShellExecuteExW(&sei)) return -1;

  int result = 0;
  if (wait) {
    result = -1;
    if (sei.hProcess) {
      while (WaitForSingleObject(sei.hProcess, 100) == WAIT_TIMEOUT) pump_.ProcessMessages();
      DWORD code = 0;
      if (GetExitCodeProcess(sei.hProcess, &code)) result = static_cast<int>(code);
    }
  }
  if (sei.hProcess) CloseHandle(sei.hProcess);
  return result;
}

void Win32Shell::NotifyFolderChanged(const std::string& folder) {
  const std::wstring w = Wide(folder);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, w.c_str(), nullptr);
}

}  // namespace qm::win32
