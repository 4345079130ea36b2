// Uninst.exe: removes an installation by its manifest beside it (uninst.xml for Uninst.exe,
// uninst2.xml for Uninst2.exe, ...), leaving what other programs in the folder list. With /S
// it works without any window or message; its exit code then tells whether everything listed
// went.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "journal/journal.h"
#include "tools/uninst/removal.h"
#include "tools/uninst/win32/self_delete.h"
#include "tools/uninst/win32/uninst_window.h"
#include "uninstall/manifest.h"
#include "win32/kit/controls.h"
#include "win32/kit/scaling.h"
#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace {

using namespace qm;

// Skips argv[0], the program's own path, so args[0] is the first switch; RunSelfDeleteHelper
// expects its switch exactly there. LocalFree releases the array that CommandLineToArgvW
// allocated.
std::vector<std::wstring> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

// A return equal to the buffer size means the path was cut short, so the buffer doubles (260, then
// 520, ...) until the whole path fits. A return of 0 gives an empty path.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The long-path prefix is dropped only before a drive path such as C:\..., so later prefix
  // checks against installDir and the shell folders can match.
  if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
  return path;
}

// Example: "C:\Apps\\" becomes "C:\Apps", and "C:\" becomes "C:", so every Places path lacks a
// trailing backslash, as the header requires.
std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (path.size() == 3 && path[1] == ':' && path[2] == '\\') path.pop_back();
  return path;
}

std::string ShellFolder(int csidl) {
  wchar_t buf[MAX_PATH];
  // An unknown or failing folder gives an empty string, which FindPlaces skips.
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK) return {};
  return WithoutTrailingBackslash(win32::Utf8(buf));
}

uninst::Places FindPlaces(const std::wstring& exe) {
  uninst::Places places;
  places.uninstaller = win32::Utf8(exe);
  size_t slash = places.uninstaller.rfind('\\');
  places.installDir =
      slash == std::string::npos ? std::string() : places.uninstaller.substr(0, slash);
  // Each program in a folder has its own manifest, named after its uninstaller.
  places.manifest =
      places.installDir + "\\" + uninstall::ManifestNameFor(places.uninstaller.substr(slash + 1));
  // The user's and all users' Start menu, Programs, Startup and desktop folders become the
  // shortcut roots.
  for (int csidl : {CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_DESKTOPDIRECTORY,
                    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP,
                    CSIDL_COMMON_DESKTOPDIRECTORY}) {
    std::string folder = ShellFolder(csidl);
    if (!folder.empty()) places.shortcutRoots.push_back(folder);
  }
  for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86}) {
    std::string folder = ShellFolder(csidl);
    if (!folder.empty()) places.protectedDirs.push_back(folder);
  }
  return places;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> args = Arguments();
  // This must come first: a started helper copy does only its deletion and skips controls,
  // recovery and the manifest.
  if (auto code = uninst::RunSelfDeleteHelper(args)) return *code;
  bool silent = false;
  // Any argument equal to /S in any letter case makes the run silent.
  for (const std::wstring& a : args) silent |= EqualsNoCase(win32::Utf8(a), "/S");

  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  win32::InitScaling();
  win32::RegisterControlClasses(GetModuleHandleW(nullptr));

  const std::wstring exe = ModulePath();
  uninst::Places places = FindPlaces(exe);
  platform::Services& os = win32::Win32Services();

  // An installation whose process ended before it completed is undone first. When it is this
  // uninstaller's own, nothing is left to remove; its file goes last, as after a removal.
  bool ownUndone = false;
  win32::SetMessageTitle("Uninstall");
  // Unfinished installations are undone before the manifest is read, because one of them may be
  // this folder's own.
  for (const journal::Recovered& r : journal::RecoverUnfinished(
           *os.files, *os.registry, journal::JournalFolder(*os.system), places.uninstaller)) {
    if (!silent) win32::ShowMessage(nullptr, journal::RecoveryMessage(r), MB_ICONINFORMATION);
    // The recovered destination is trimmed of its backslash and compared case-insensitively with
    // installDir.
    ownUndone |= EqualsNoCase(WithoutTrailingBackslash(r.destination), places.installDir);
  }
  if (ownUndone) {
    uninst::ScheduleSelfDelete(exe);
    return 0;
  }

  // Computed before removal so that items other programs list stay.
  places.keptForOthers = uninst::ItemsOfOtherPrograms(places, *os.files);
  const std::string& manifestPath = places.manifest;
  const uninstall::ManifestRead read = uninstall::ReadManifest(*os.files, manifestPath);
  win32::SetMessageTitle(read.status == uninstall::ManifestRead::Ok
                             ? read.manifest.texts.UNINSTALLTITLE + " - " + read.manifest.name
                             : std::string("Uninstall"));
  // A missing or damaged manifest ends the run with exit code 2 before anything is touched.
  if (read.status != uninstall::ManifestRead::Ok) {
    if (!silent)
      win32::ShowMessage(nullptr, uninst::ManifestProblemMessage(read, manifestPath), MB_ICONERROR);
    return uninst::kExitNoManifest;
  }
  // Drive roots and protected folders also end with exit code 2, and nothing is removed.
  if (auto problem = uninst::PlacesProblem(places)) {
    if (!silent)
      win32::ShowMessage(nullptr,
                         "The uninstaller cannot remove anything here: " + *problem +
                             ".\r\n\r\nNothing was removed.",
                         MB_ICONERROR);
    return uninst::kExitNoManifest;
  }

  if (silent) {
    // Silent removal passes an empty progress callback, and the self-delete is scheduled even
    // after an incomplete removal.
    uninst::RemovalReport report = uninst::RemoveInstallation(read.manifest, places, os, {});
    uninst::ScheduleSelfDelete(exe);
    return report.Complete() ? 0 : uninst::kExitIncomplete;
  }
  int code = uninst::kExitIncomplete;
  bool removed = false;
  {
    uninst::UninstallWindow window(read.manifest, places, os);
    if (!window.Create()) return uninst::kExitIncomplete;
    code = window.Run();
    removed = window.Removed();
  }
  // After a cancel the uninstaller stays, so it can still be run again.
  if (removed) uninst::ScheduleSelfDelete(exe);
  return code;
}
