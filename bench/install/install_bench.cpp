// Times one extraction of a ZIP package, run under Wine by run_bench.sh:
//   install_bench extract QMTOOL ARCHIVE DESTDIR   qmtool's extract command, start to exit
//   install_bench install DISC DESTDIR             Setup.exe on DISC (one program in its
//       catalogue): from the Finish click to the completion message
// Prints the seconds on one line; exits with 1 when the run failed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver/gui_driver.h"
#include "win32/control_ids.h"

namespace {

using namespace qm::gui;

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

int Fail(const char* what) {
  std::fprintf(stderr, "install_bench: %s\n", what);
  return 1;
}

int Extract(const std::wstring& qmtool, const std::wstring& archive, const std::wstring& dest) {
  std::wstring cmd = L"\"" + qmtool + L"\" extract \"" + archive + L"\" \"" + dest + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const double start = Now();
  if (!CreateProcessW(qmtool.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return Fail("qmtool did not start");
  WaitForSingleObject(pi.hProcess, INFINITE);
  const double seconds = Now() - start;
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (code != 0) return Fail("qmtool failed");
  std::printf("%.3f\n", seconds);
  return 0;
}

int Install(const std::wstring& disc, const std::wstring& dest) {
  std::optional<Process> setup = Process::Start(disc + L"\\Setup.exe", L"", disc);
  if (!setup) return Fail("Setup.exe did not start");
  HWND main = WaitForWindow(*setup, qm::win32::kMainWindowClass, nullptr, 60000);
  if (!main) return Fail("no main window");
  HWND tree = Control(main, qm::win32::IDC_TREE);
  std::vector<HTREEITEM> items;
  WaitUntil([&] { return !(items = TreeHandles(tree)).empty(); }, 60000);
  if (items.empty()) return Fail("no program in the catalogue");
  SelectTreeItem(tree, items[0]);
  Click(Control(main, qm::win32::IDC_INSTALL));
  HWND window = nullptr;
  WaitUntil(
      [&] {
        window = FindWindowOf(setup->pid(), qm::win32::kInstallWindowClass);
        return window && Visible(window);
      },
      30000);
  if (!window || !Visible(window)) return Fail("no destination window");
  SetEditText(Control(window, qm::win32::IDC_INST_PATH), dest);

  const double start = Now();
  Click(Control(window, qm::win32::IDC_INST_FINISH));
  HWND box = nullptr;
  while (!(box = FindWindowOf(setup->pid(), L"#32770"))) {
    if (!setup->Running()) return Fail("Setup.exe ended");
    Sleep(50);  // looking more often would load the system the installation uses
  }
  const double seconds = Now() - start;
  auto info = WaitForMessageBox(*setup, 5000);
  if (!info || info->text.rfind(L"Done extracting", 0) != 0) {
    std::fwprintf(stderr, L"install_bench: Setup said: %ls\n", info ? info->text.c_str() : L"?");
    return 1;
  }
  Answer(*info);
  std::printf("%.3f\n", seconds);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
  if (mode == L"install" && argc == 4) return Install(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: install_bench extract QMTOOL ARCHIVE DESTDIR\n"
               "       install_bench install DISC DESTDIR\n");
  return 2;
}
