#include "win32/silent_install.h"

#include <windows.h>

#include "catalogue/startup.h"
#include "install/unattended.h"
#include "session/resources.h"
#include "win32/install_host.h"
#include "win32/program_folder.h"
#include "win32/services/script_host.h"
#include "win32/services/services_win32.h"
#include "win32/wide.h"

namespace qm::win32 {

bool WriteLogFile(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == text.size();
}

int RunSilentInstall(const install::CommandLine& command) {
  install::UnattendedLog log;
  // Paths on the command line are taken from where Setup.exe was started.
  const std::string logFile = command.logFile ? FullPath(*command.logFile) : std::string();
  std::optional<std::string> folder;
  if (command.folder) folder = FullPath(*command.folder);
  auto finish = [&](int code) {
    log.Result(code);
    if (!logFile.empty()) WriteLogFile(logFile, log.Text());
    return code;
  };
  if (!command.error.empty()) {
    log.Add("error", command.error);
    return finish(install::kExitUsage);
  }

  install::LogDialogs dialogs(log);
  platform::Services os = Win32Services();
  os.dialogs = &dialogs;

  EnterProgramFolder();
  catalogue::Catalogue cat;
  session::Session session;
  session::Resources resources(cat, session, os);
  Win32CatalogueFolder discovery;
  const std::string name = catalogue::FindCatalogueName(command.catalogueArgs, discovery);
  catalogue::LoadHooks hooks;
  hooks.askPassword = [&]() -> std::string {
    if (command.cataloguePassword) return *command.cataloguePassword;
    log.Add("error",
            "The catalogue " + name + " is encrypted: give its password with /catalogue-password.");
    return {};
  };
  catalogue::LoadOutcome outcome = catalogue::LoadCatalogueFile(name, name, cat, hooks);
  if (outcome != catalogue::LoadOutcome::Loaded) {
    std::string message = catalogue::OutcomeMessage(outcome, name);
    if (!message.empty()) log.Add("error", message);
    return finish(install::kExitNoCatalogue);
  }
  resources.Start();

  install::ProgramLookup program = install::FindProgram(cat, *command.program);
  if (program.node < 0) {
    log.Add("error", program.error);
    return finish(install::kExitNoProgram);
  }
  ArchiveReaders readers;
  readers.Prepare(resources, session);
  install::UnattendedRequest request{program.node, folder, command.password};
  return finish(install::RunUnattended(cat, session, os, ScriptStateInstance(), readers.Readers(),
                                       request, log));
}

}  // namespace qm::win32
