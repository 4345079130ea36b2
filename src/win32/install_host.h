// The installation as Setup.exe runs it: the destination and progress windows, the
// choose-drive dialog, the archive readers (the built-in ones, or the external libraries when
// the disc or the system brings them) and the installation that drives them.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "engines/readers.h"
#include "install/installation.h"
#include "install/unattended.h"
#include "session/resources.h"
#include "session/session.h"
#include "win32/choose_drive_window.h"
#include "win32/install_prompts.h"
#include "win32/install_window.h"
#include "win32/main_window.h"
#include "win32/unpack_window.h"

namespace qm::engines::rar::dll {
class UnrarLibrary;
}

namespace qm::win32 {

// The package readers of an installation: the external RAR and ACE libraries when the disc's
// resource archive or the system brings them, else the built-in readers.
class ArchiveReaders {
 public:
  ArchiveReaders();
  ~ArchiveReaders();
  ArchiveReaders(const ArchiveReaders&) = delete;
  ArchiveReaders& operator=(const ArchiveReaders&) = delete;

  void Prepare(session::Resources& resources, const session::Session& session);
  const engines::PackageReaders& Readers() const { return readers_; }

 private:
  std::unique_ptr<engines::rar::dll::UnrarLibrary> unrar_;
  engines::PackageReaders readers_;
};

class InstallHost {
 public:
  InstallHost(catalogue::Catalogue& cat, session::Session& session, session::Resources& resources,
              MainWindow& main);
  ~InstallHost();
  InstallHost(const InstallHost&) = delete;
  InstallHost& operator=(const InstallHost&) = delete;

  // Keeps `log` (which must outlive the host) of what the installations do; before Create.
  void SetLog(install::InstallLog* log) { log_ = log; }
  // Creates the windows (hidden) and makes the archive readers ready.
  bool Create(HWND owner);
  // The installation the command line asks for is beginning: its end gives the exit code.
  void TrackCommandLineInstall() { tracking_ = true; }
  // The exit code of that installation; nothing while it has not ended.
  std::optional<int> CommandLineResult() const { return result_; }
  // The windows of the installation, for the taskbar button.
  std::vector<HWND> Windows() const;
  install::Installation& installation() { return *installation_; }

 private:
  class MainAdapter : public install::MainView {
   public:
    explicit MainAdapter(MainWindow& w) : w_(w) {}
    void Show() override;
    void Hide() override { ShowWindow(w_.hwnd(), SW_HIDE); }

   private:
    MainWindow& w_;
  };

  catalogue::Catalogue& cat_;
  session::Session& session_;
  session::Resources& resources_;
  MainWindow& main_;
  MainAdapter mainAdapter_{main_};
  InstallWindow install_;
  UnpackWindow unpack_;
  ChooseDriveWindow chooseDrive_;
  Win32Prompts prompts_;
  ArchiveReaders readers_;
  install::InstallLog* log_ = nullptr;
  std::unique_ptr<install::LoggedServices> loggedServices_;
  std::unique_ptr<install::LoggedProgress> loggedProgress_;
  std::unique_ptr<install::Installation> installation_;
  bool tracking_ = false;
  std::optional<int> result_;
  // Called after each step of the user: notes how the tracked installation ended.
  void Track();
};

}  // namespace qm::win32
