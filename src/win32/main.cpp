// Setup.exe: the program body. Sets the application title, creates the main window (which runs
// start-up) and runs the message loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "catalogue/startup.h"
#include "install/command_line.h"
#include "install/folder_check.h"
#include "install/unattended.h"
#include "session/resources.h"
#include "session/session.h"
#include "win32/control_ids.h"
#include "win32/install_host.h"
#include "win32/main_window.h"
#include "win32/program_folder.h"
#include "win32/services/services_win32.h"
#include "win32/silent_install.h"
#include "win32/ui.h"
#include "win32/unfinished.h"
#include "win32/wide.h"

namespace {

// Set while the main window exists and cleared before it is destroyed, so ApplicationProc forwards
// nothing once it is gone.
HWND g_mainWindow = nullptr;
std::vector<HWND> g_installWindows;

// The window the taskbar button brings up: the visible one of the main and the installation
// windows, or the dialog that holds it disabled.
HWND TaskbarTarget() {
  // The main window is checked first, then the installation windows; the first visible one wins.
  std::vector<HWND> windows{g_mainWindow};
  windows.insert(windows.end(), g_installWindows.begin(), g_installWindows.end());
  for (HWND w : windows) {
    if (!w || !IsWindowVisible(w)) continue;
    // A disabled window is held by a modal dialog, so its last active popup is brought up instead.
    return IsWindowEnabled(w) ? w : GetLastActivePopup(w);
  }
  return nullptr;
}

// The application window: never seen itself, it carries the taskbar button with the
// application title and owns the main window.
LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ACTIVATE:
      // The taskbar button brings up the program's window in front.
      if (LOWORD(wp) != WA_INACTIVE && g_mainWindow) {
        HWND target = TaskbarTarget();
        // When the popup lookup gives back a window that is still disabled, activation falls
        // through to the default handling.
        if (target && target != hwnd && IsWindowEnabled(target)) {
          SetActiveWindow(target);
          // Returning 0 skips DefWindowProcW, so the never-seen application window does not keep
          // the activation.
          return 0;
        }
      }
      break;
    case WM_SYSCOMMAND:
      // The low four bits of the system command's wParam are used by the system, hence the mask.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        // The main window's WM_CLOSE runs the exit script before it closes; with no main window
        // the close request is ignored.
        if (g_mainWindow) PostMessageW(g_mainWindow, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateApplicationWindow(const std::string& title) {
  qm::win32::RegisterWindowClass(qm::win32::kApplicationClass, ApplicationProc, IDC_ARROW,
                                 LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
  // The window is zero-sized at the screen centre, so it takes no visible room and only provides
  // the taskbar button.
  int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
  return CreateWindowExW(0, qm::win32::kApplicationClass, qm::win32::Wide(title).c_str(),
                         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  // Index 0 is the program's own path and is skipped.
  for (int i = 1; i < argc; ++i) args.push_back(qm::win32::Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

// Selects the program the command line names and runs its install command, so the user lands
// in its destination window. The exit code when it cannot begin.
std::optional<int> InstallFromCommandLine(const qm::install::CommandLine& command,
                                          const qm::catalogue::Catalogue& catalogue,
                                          qm::win32::MainWindow& main,
                                          qm::win32::InstallHost& installer,
                                          qm::install::InstallLog* log) {
  qm::install::ProgramLookup program = qm::install::FindProgram(catalogue, *command.program);
  // A negative node means the named program was not found in the catalogue.
  if (program.node < 0) {
    if (log) log->Add("error", program.error);
    qm::win32::ShowMessage(main.hwnd(), program.error, MB_ICONERROR);
    return qm::install::kExitNoProgram;
  }
  if (log) log->SetProgram(qm::install::ProgramPath(catalogue.tree, program.node));
  std::optional<std::string> folder;
  if (command.folder) {
    // The folder is made absolute before the check, so the messages and the overrides carry the
    // full path.
    folder = qm::win32::FullPath(*command.folder);
    if (auto why = qm::install::UnusableFolder(*folder, *qm::win32::Win32Services().system)) {
      const std::string text = "The folder " + *folder + " cannot be used: " + *why + ".";
      if (log) log->Add("error", text);
      qm::win32::ShowMessage(main.hwnd(), text, MB_ICONERROR);
      return qm::install::kExitRefused;
    }
  }
  // Overrides and selection come first, because the install command acts on the selected node.
  installer.installation().SetOverrides(command.password, folder);
  main.SelectNode(program.node);
  installer.TrackCommandLineInstall();
  if (main.installCommand) main.installCommand();
  // nullopt means the installation began; its outcome is read later through CommandLineResult.
  return std::nullopt;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Used for the log's duration: 2500 ms elapsed is logged as 2.5 seconds.
  const ULONGLONG started = GetTickCount64();
  const qm::install::CommandLine command = qm::install::ParseCommandLine(Arguments());
  if (command.help) {
    qm::win32::ShowHelp();
    return qm::install::kExitInstalled;
  }
  // Silent installs return before common controls, COM or any window is set up.
  if (command.silent) return qm::win32::RunSilentInstall(command);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                           ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  qm::win32::InitScaling();
  qm::win32::RegisterControlClasses(GetModuleHandleW(nullptr));

  qm::catalogue::Catalogue catalogue;
  qm::session::Session session;
  qm::session::Resources resources(catalogue, session, qm::win32::Win32Services());
  HWND app = CreateApplicationWindow(qm::catalogue::kApplicationTitle);
  qm::win32::SetMessageTitle(qm::catalogue::kApplicationTitle);
  for (const std::string& message : qm::win32::UndoUnfinishedInstallations())
    qm::win32::ShowMessage(nullptr, message, MB_ICONINFORMATION);
  // Every return after COM is initialised goes through here, which destroys the application window
  // and uninitialises COM.
  auto end = [&](int code) {
    DestroyWindow(app);
    CoUninitialize();
    return code;
  };
  if (!command.error.empty()) {
    qm::win32::ShowMessage(nullptr,
                           command.error + "\r\n\r\n" + qm::install::CommandLineUsage() +
                               "\r\n\r\nSetup.exe /? explains every option.",
                           MB_ICONERROR);
    return end(qm::install::kExitUsage);
  }
  // The log is checked before anything else happens, and written when Setup ends.
  std::optional<qm::install::InstallLog> log;
  qm::win32::LogFile logFile;
  if (command.logFile) {
    log.emplace(qm::win32::LocalDateTime());
    std::string problem;
    if (!logFile.Begin(*command.logFile, *log, problem)) {
      qm::win32::ShowMessage(nullptr,
                             "The log " + qm::win32::FullPath(*command.logFile) +
                                 " cannot be used: " + problem + ".\r\n\r\nNothing was installed.",
                             MB_ICONERROR);
      return end(qm::install::kExitUsage);
    }
    if (command.program) log->SetProgram(*command.program);
  }
  // Records the exit code and duration in the log and writes it, then ends as `end` does.
  auto finish = [&](int code) {
    if (log) {
      log->Result(code, static_cast<double>(GetTickCount64() - started) / 1000.0);
      logFile.Write(*log);
    }
    return end(code);
  };
  if (command.program) {
    qm::win32::EnterProgramFolder();
    // The catalogue check runs inside the program's folder, where relative names resolve.
    if (!qm::win32::NamedCatalogueThere(command)) {
      const std::string text = qm::catalogue::OutcomeMessage(
          qm::catalogue::LoadOutcome::CannotOpen, qm::install::CatalogueArgument(command));
      if (log) log->Add("error", text);
      qm::win32::ShowMessage(nullptr, text, MB_ICONERROR);
      return finish(qm::install::kExitNoCatalogue);
    }
  }

  int status = 0;
  {
    qm::win32::MainWindow main(catalogue, session, resources);
    main.cataloguePassword = command.cataloguePassword;
    // When Create fails, the loading code has already reported the problem.
    if (!main.Create(app, command.catalogueArgs)) return finish(qm::install::kExitNoCatalogue);
    if (log) log->SetCatalogue(qm::win32::FullPath(session.CatalogueFile));
    g_mainWindow = main.hwnd();
    qm::win32::InstallHost installer(catalogue, session, resources, main);
    if (log) installer.SetLog(&*log);
    installer.Create(app);
    // Taken only after the installer creates its windows, so TaskbarTarget can find them.
    g_installWindows = installer.Windows();
    std::string title = qm::catalogue::ApplicationTitle(catalogue);
    SetWindowTextW(app, qm::win32::Wide(title).c_str());
    qm::win32::SetMessageTitle(title);
    // Shown without activation so the taskbar button appears while main.Show gives the main window
    // the focus.
    ShowWindow(app, SW_SHOWNOACTIVATE);
    main.Show();
    std::optional<int> result;
    if (command.program) {
      // The first activation (start-up script, first node) comes before the installation.
      qm::win32::PumpPendingMessages();
      result = InstallFromCommandLine(command, catalogue, main, installer, log ? &*log : nullptr);
    }
    // Each window's keyboard handling comes first: Tab, shortcuts, Enter and Escape.
    status = qm::win32::RunMessageLoop();
    if (command.program) {
      // The installation the command line asked for decides; closed before it ended, it was
      // cancelled.
      status = result.value_or(installer.CommandLineResult().value_or(qm::install::kExitCancelled));
      if (log) log->SetFolder(installer.installation().State().folder);
    }
    // Cleared before the main window and installer are destroyed at the end of this block.
    g_mainWindow = nullptr;
    g_installWindows.clear();
  }
  return finish(status);
}
