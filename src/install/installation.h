// One installation, from the action button to the completion message. The object owns every
// value of the installation (program, package, folder, password, options, progress figures,
// outcome); the windows show what it tells them through the views and report what the user
// does through the intent methods below. The unattended mode calls the same methods with its
// answers. Everything runs on the GUI thread.
//
//   Begin(node)          the action button on a program: find its file, start it, run its
//                        script, or open the destination window with a proposed folder
//   Activate()           the destination window became active: space needed and available
//   ChooseFolder(path)   the user picked a folder in the tree;  TypeFolder(text): typed one
//   TypingPaused()       the folder field has not changed for a moment: the space available
//   ChooseDesktopIcon(b) the "add icon to desktop" box was ticked or cleared
//   Start()              Finish: check, make the folder, unpack, finish
//   Cancel()             the progress window's Cancel;  Dismiss(): the destination's Cancel
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/details.h"
#include "catalogue/model.h"
#include "engines/readers.h"
#include "install/failure_texts.h"
#include "install/progress.h"
#include "install/state.h"
#include "install/views.h"
#include "platform/services.h"
#include "script/context.h"
#include "session/session.h"

namespace qm::install {

class Installation {
 public:
  // `readers` has a reader for each kind of package that can be installed (nullptr for a kind
  // that cannot); it must outlive the installation.
  Installation(catalogue::Catalogue& cat, session::Session& session, platform::Services os,
               script::ScriptState& script, Views views, const engines::PackageReaders& readers);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The caption of message boxes (the application title) and the user's number format.
  void SetMessageTitle(const std::string& title) { messageTitle_ = title; }
  void SetNumberFormat(const catalogue::NumberFormat& format) { numberFormat_ = format; }
  // The time of day in seconds; the system clock unless replaced.
  void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
  // What the command line gives for the next installations: the package's password in place
  // of the catalogue's, and the folder to install into in place of the entry's.
  void SetOverrides(std::optional<std::string> password, std::optional<std::string> folder) {
    passwordOverride_ = std::move(password);
    folderOverride_ = std::move(folder);
  }

  // The install command for the program of tree node `node`.
  void Begin(int node);
  void Activate();
  void ChooseFolder(const std::string& path);
  void TypeFolder(const std::string& text);
  void TypingPaused();
  void ChooseDesktopIcon(bool wanted);
  void Start();
  void Cancel();
  void Dismiss();
  // A tick of the destination window's one-second timer.
  void TimerTick() { ++timerTicks_; }

  // The kind of package a file is: by its extension, and for ".QM" files by its first bytes.
  // Nothing for a file that is no package.
  std::optional<engines::PackageKind> KindOfFile(const std::string& path);

  const InstallState& State() const { return state_; }
  const ProgressDisplay& Progress() const { return progress_; }
  // What scripts see of the installation windows.
  script::InstallWindows& ScriptWindows() { return scriptWindows_; }

 private:
  class ScriptWindowsAdapter : public script::InstallWindows {
   public:
    explicit ScriptWindowsAdapter(Installation& i) : i_(i) {}
    void SetStatusText(const std::string& text) override;
    bool DesktopIconWanted() const override;
    std::vector<std::string>* UninstallList() override;

   private:
    Installation& i_;
  };
  class Selection : public script::SelectionSource {
   public:
    explicit Selection(Installation& i) : i_(i) {}
    int SelectedIndex() const override { return i_.state_.node; }
    std::optional<std::string> DestinationPath() const override { return i_.state_.folder; }

   private:
    Installation& i_;
  };
  class Questions;
  class Events;

  // Install command.
  void StartFile(const std::string& root);
  void Prepare(engines::PackageKind kind);
  void ProposeFolder(const std::string& installPath);
  // Runs a script; an error that ends it is shown. Returns false then.
  bool RunEntryScript(const std::string& script);

  // Destination window.
  // Adds up the sizes of the package's entries; false (after an error box) when it cannot
  // be read.
  bool ListPackage(engines::PackageReader& reader);
  std::string SizeText(int64_t kilobytes) const;
  int64_t FreeKilobytes(const std::string& path);

  // Extraction.
  void SwitchToProgress();
  void Extract(engines::PackageReader& reader);
  void ReportFailure(PackageStep step, const engines::Result& result);
  std::optional<std::string> AskPassword(const std::string& entry);
  void EntryBegins(const engines::EntryInfo& entry);
  void EntryProgress(uint64_t bytes);
  // Ends an installation that failed: the main window comes back and nothing is finished.
  void EndFailed();
  // True when the destination's drive has fewer free bytes than `bytes`: a write that failed
  // there failed for want of space, whatever reason the system gave.
  bool NoRoomFor(uint64_t bytes);

  // Finishing.
  void Finish();
  // Copies the uninstaller, writes the manifest and registers the program for removal; false
  // (after an error box) when the uninstall support could not be written.
  bool RegisterUninstaller();

  void ShowError(const std::string& text);
  void ShowInformation(const std::string& text);
  void Pump();
  script::ScriptContext ScriptContext();

  catalogue::Catalogue& cat_;
  session::Session& session_;
  platform::Services os_;
  script::ScriptState& script_;
  Views views_;
  const engines::PackageReaders& readers_;
  InstallState state_;
  ProgressDisplay progress_;
  ScriptWindowsAdapter scriptWindows_{*this};
  Selection selection_{*this};
  std::string messageTitle_;
  catalogue::NumberFormat numberFormat_;
  std::function<double()> clock_;
  std::optional<std::string> passwordOverride_, folderOverride_;
  // The program's own folder name, kept as the last part of a folder picked in the tree.
  std::string programFolder_;
  // The user's choices that outlast one installation: the drive chosen for another disc (and
  // whether it was confirmed), and the desktop icon box.
  char drive_ = 'C';
  bool driveConfirmed_ = false;
  bool desktopIcon_ = true;
  int64_t timerTicks_ = 0;
  // Folders of ZIP entries already put into the uninstall list.
  std::vector<std::string> listedFolders_;
};

}  // namespace qm::install
