#include "tools/uninst/win32/self_delete.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <memory>

namespace qm::uninst {

namespace {

constexpr wchar_t kHelperSwitch[] = L"/remove-after-exit";

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The helper only ever deletes an uninstaller: "Uninst.exe" or "Uninst" + digits + ".exe".
bool IsUninstallerFile(const std::wstring& path) {
  std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  if (name.size() < 10 || name.compare(0, 6, L"uninst") != 0 ||
      name.compare(name.size() - 4, 4, L".exe") != 0)
    return false;
  for (size_t i = 6; i + 4 < name.size(); ++i)
    if (!std::iswdigit(name[i])) return false;
  return true;
}

// Starts `helper` so that it inherits exactly two handles: `ownFile` (its own file, opened with
// delete-on-close) and `parent` (this process, to wait for).
bool StartHelper(const std::wstring& helper, const std::wstring& exe, const std::wstring& folder,
                 HANDLE ownFile, HANDLE parent) {
  std::wstring cmd = L"\"" + helper + L"\" " + kHelperSwitch + L" " +
                     std::to_wstring(reinterpret_cast<uintptr_t>(parent)) + L" \"" + exe + L"\"";
  HANDLE inherited[2] = {ownFile, parent};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto buffer = std::make_unique<char[]>(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.get());
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  DWORD flags = 0;
  if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr)) {
      si.lpAttributeList = list;
      flags = EXTENDED_STARTUPINFO_PRESENT;
    }
  }
  PROCESS_INFORMATION pi{};
  // The helper works from the temporary folder, so the uninstaller's folder is not in use.
  BOOL ok = CreateProcessW(helper.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           folder.c_str(), &si.StartupInfo, &pi);
  if (si.lpAttributeList) DeleteProcThreadAttributeList(list);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

bool ScheduleSelfDelete(const std::wstring& exe) {
  bool started = false;
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) {
    const std::wstring folder(temp, n);
    const std::wstring helper = folder + L"QmUninst-" + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(GetTickCount()) + L".exe";
    if (CopyFileW(exe.c_str(), helper.c_str(), FALSE)) {
      SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
      HANDLE ownFile = CreateFileW(helper.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   &inheritable, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      HANDLE self = nullptr;
      if (ownFile != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                          SYNCHRONIZE, TRUE, 0)) {
        started = StartHelper(helper, exe, folder, ownFile, self);
      }
      if (self) CloseHandle(self);
      // The helper holds its own copy of this handle; without a helper, closing it deletes the
      // copy at once.
      if (ownFile != INVALID_HANDLE_VALUE) {
        CloseHandle(ownFile);
      } else {
        DeleteFileW(helper.c_str());
      }
    }
  }
  if (!started) MoveFileExW(exe.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return started;
}

std::optional<int> RunSelfDeleteHelper(const std::vector<std::wstring>& args) {
  if (args.size() != 3 || args[0] != kHelperSwitch) return std::nullopt;
  const auto value = static_cast<uintptr_t>(std::wcstoull(args[1].c_str(), nullptr, 10));
  HANDLE parent = reinterpret_cast<HANDLE>(value);
  const std::wstring& exe = args[2];
  if (!IsUninstallerFile(exe)) return 1;
  // Only once the uninstaller has ended: a handle that was not inherited fails at once.
  const DWORD waited = WaitForSingleObject(parent, 60000);
  if (waited != WAIT_OBJECT_0) return 1;
  CloseHandle(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (DeleteFileW(exe.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) break;
    Sleep(100);
  }
  // The installation folder goes too once nothing else is left in it.
  RemoveDirectoryW(FolderOf(exe).c_str());

  // Delete-on-close takes this copy as it ends; should the system keep it all the same, the
  // next restart removes it.
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (n > 0 && n < MAX_PATH * 4) MoveFileExW(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return 0;
}

}  // namespace qm::uninst
