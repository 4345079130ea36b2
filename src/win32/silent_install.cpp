/*
 * Runs one unattended installation from Setup's command line, keeps its log file, and shows the
 * command-line help. RunSilentInstall builds an InstallLog and checks the log file through
 * LogFile::Begin before anything else runs. It then undoes unfinished installations, loads the
 * catalogue, looks up the program and hands over to RunUnattended; every return after the log is
 * begun goes through a lambda that records the result and the elapsed seconds and rewrites the
 * whole file. Begin writes only the first line as a trial, Write replaces it with the full text,
 * and neither overwrites a file that is not a Setup log.
 */
#include "win32/silent_install.h"

#include <windows.h>

#include <cstdio>

#include "catalogue/startup.h"
#include "install/folder_check.h"
#include "session/resources.h"
#include "win32/install_host.h"
#include "win32/program_folder.h"
#include "win32/services/script_host.h"
#include "win32/services/services_win32.h"
#include "win32/unfinished.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

// Creates or truncates the file and writes the text as raw bytes; true only when the write and the
// close both succeed and every byte went out.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // CloseHandle is evaluated first, so the handle is closed even when WriteFile failed.
  ok = CloseHandle(h) && ok;
  return ok && written == text.size();
}

// Writes to the console Setup was started from, or to where its output is redirected; false
// when it has neither.
bool WriteToConsole(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD type =
      out && out != INVALID_HANDLE_VALUE ? GetFileType(out) : static_cast<DWORD>(FILE_TYPE_UNKNOWN);
  // Output redirected to a file or pipe takes the UTF-8 bytes as they are, without the leading
  // line break the console gets.
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  // Without a console handle of its own, Setup attaches to the console of the process that started
  // it; with neither, the caller shows a box instead.
  if (type != FILE_TYPE_CHAR && !AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  // CONOUT$ opens the active console screen buffer, and WriteConsoleW writes UTF-16, so the text
  // does not depend on the console's code page.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  // The prompt of the console stands on the line where Setup was started.
  const std::wstring wide = L"\r\n" + Wide(text);
  DWORD written = 0;
  const bool ok =
      WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  CloseHandle(console);
  return ok;
}

}  // namespace

// The 32-byte buffer holds the 19 characters of the format and its terminator; a time of 9:05:07
// comes out as "09:05:07".
std::string LocalDateTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

// Checks run in order: not a folder, any existing file readable and a Setup log, then a trial
// write of the first line, which also leaves a log there for Write to recognise.
bool LogFile::Begin(const std::string& path, const install::InstallLog& log, std::string& problem) {
  path_ = FullPath(path);
  platform::FileSystem& files = *Win32Services().files;
  if (files.DirectoryExists(path_)) {
    problem = "it is a folder";
    return false;
  }
  if (files.FileExists(path_)) {
    std::string bytes;
    if (!files.ReadFile(path_, bytes)) {
      problem = "it cannot be read";
      return false;
    }
    if (!install::IsInstallLog(bytes)) {
      problem = "a file is there that is no log of Setup, and it is not overwritten";
      return false;
    }
  }
  if (!WriteWholeFile(path_, log.FirstLine() + "\r\n")) {
    // The path up to and including its last backslash decides the reason: if that folder exists
    // the write itself failed, otherwise the folder or drive is missing.
    problem = files.DirectoryExists(path_.substr(0, path_.rfind('\\') + 1))
                  ? "it cannot be written there"
                  : "its folder is not there";
    return false;
  }
  return true;
}

bool LogFile::Write(const install::InstallLog& log) const {
  // Empty when Begin never ran or failed: nothing is written.
  if (path_.empty()) return false;
  // The installation may have written a file of its own there meanwhile (the log named like a
  // file of the package, or like the manifest): that file stays.
  platform::FileSystem& files = *Win32Services().files;
  std::string bytes;
  // An existing file that cannot be read or is no log is left untouched.
  if (files.FileExists(path_) && (!files.ReadFile(path_, bytes) || !install::IsInstallLog(bytes)))
    return false;
  return WriteWholeFile(path_, log.Text());
}

void ShowHelp() {
  const std::string text = install::CommandLineHelp();
  if (WriteToConsole(text)) return;
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(catalogue::kApplicationTitle).c_str(),
              MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

bool NamedCatalogueThere(const install::CommandLine& command) {
  const std::string name = install::CatalogueArgument(command);
  // No catalogue named: start-up's own choice stands, so nothing can be missing.
  if (name.empty()) return true;
  Win32CatalogueFolder folder;
  return !folder.Find(name).empty();
}

int RunSilentInstall(const install::CommandLine& command) {
  // Milliseconds; finish divides by 1000, so 2,500 ms is logged as 2.5 seconds.
  const ULONGLONG started = GetTickCount64();
  install::InstallLog log(LocalDateTime());
  if (command.program) log.SetProgram(*command.program);
  // Paths on the command line are taken from where Setup.exe was started.
  std::optional<std::string> folder;
  if (command.folder) folder = FullPath(*command.folder);
  LogFile file;
  bool logged = false;
  if (command.logFile) {
    std::string problem;
    // An unusable log file ends Setup with the usage code before anything is undone or installed,
    // and nothing is logged since no file is open.
    if (!file.Begin(*command.logFile, log, problem)) return install::kExitUsage;
    logged = true;
  }
  // Captures by reference, so it sees log and logged as they are when called; the result of
  // writing the file does not change the exit code returned.
  auto finish = [&](int code) {
    log.Result(code, static_cast<double>(GetTickCount64() - started) / 1000.0);
    if (logged) file.Write(log);
    return code;
  };
  // Interrupted installations are undone before the command line's own error is looked at, so this
  // happens even on a usage error.
  for (const std::string& message : UndoUnfinishedInstallations()) log.Add("information", message);
  if (!command.error.empty()) {
    log.Add("error", command.error);
    return finish(install::kExitUsage);
  }

  platform::Services os = Win32Services();
  install::LoggedServices logging(os, log, false);
  // Comes after the folder was made absolute against the starting directory, and before
  // NamedCatalogueThere, which needs the program's folder as current directory.
  EnterProgramFolder();
  catalogue::Catalogue cat;
  session::Session session;
  // Resources gets the services as wrapped by LoggedServices with the log, while RunUnattended
  // below gets os itself.
  session::Resources resources(cat, session, logging.Services());
  Win32CatalogueFolder discovery;
  if (!NamedCatalogueThere(command)) {
    log.Add("error", catalogue::OutcomeMessage(catalogue::LoadOutcome::CannotOpen,
                                               install::CatalogueArgument(command)));
    return finish(install::kExitNoCatalogue);
  }
  const std::string name = catalogue::FindCatalogueName(command.catalogueArgs, discovery);
  log.SetCatalogue(FullPath(name));
  session.CatalogueFile = name;
  catalogue::LoadHooks hooks;
  // Without /catalogue-password the hook logs an error and answers with an empty password;
  // LoadCatalogueFile then decides the outcome.
  hooks.askPassword = [&]() -> std::string {
    if (command.cataloguePassword) return *command.cataloguePassword;
    log.Add("error",
            "The catalogue " + name + " is encrypted: give its password with /catalogue-password.");
    return {};
  };
  catalogue::LoadOutcome outcome = catalogue::LoadCatalogueFile(name, name, cat, hooks);
  if (outcome != catalogue::LoadOutcome::Loaded) {
    std::string message = catalogue::OutcomeMessage(outcome, name);
    // An empty message adds nothing to the log; the exit code still reports no catalogue.
    if (!message.empty()) log.Add("error", message);
    return finish(install::kExitNoCatalogue);
  }
  resources.Start();

  install::ProgramLookup program = install::FindProgram(cat, *command.program);
  // A negative node means no such program; the lookup's own error text is logged.
  if (program.node < 0) {
    log.Add("error", program.error);
    return finish(install::kExitNoProgram);
  }
  // The program as named on the command line is replaced in the log by its full path in the
  // catalogue tree.
  log.SetProgram(install::ProgramPath(cat.tree, program.node));
  ArchiveReaders readers;
  readers.Prepare(resources, session);
  install::UnattendedRequest request{program.node, folder, command.password};
  return finish(install::RunUnattended(cat, session, os, ScriptStateInstance(), readers.Readers(),
                                       request, log));
}

}  // namespace qm::win32
