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
//
// An installation is all or nothing. From the folder made to the completion message, every
// change goes through its journal (journal/journal.h) and is recorded before it is made; a
// cancel or an error that ends it undoes everything, and one whose process ended is undone by
// the next start. The completion message is shown only once the journal has committed.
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
#include "install/installed.h"
#include "install/progress.h"
#include "install/state.h"
#include "install/views.h"
#include "journal/journal.h"
#include "journal/recorder.h"
#include "platform/services.h"
#include "script/context.h"
#include "session/session.h"

namespace qm::install {

struct UninstallRegistration;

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
  // Today's date as "yyyymmdd", for the uninstall entry; the local date unless replaced.
  void SetToday(std::function<std::string()> today) { today_ = std::move(today); }
  // Where the installation notes what it did that no window shows (the uninstall registration,
  // the answers to its questions): a log, when there is one.
  void SetRecord(std::function<void(const std::string& kind, const std::string& text)> record) {
    record_ = std::move(record);
  }
  // What the command line gives for the next installations: the package's password in place
  // of the catalogue's, and the folder to install into in place of the entry's.
  void SetOverrides(std::optional<std::string> password, std::optional<std::string> folder) {
    passwordOverride_ = std::move(password);
    folderOverride_ = std::move(folder);
  }

  // Where the journals of installations are kept; the user's own folder for them unless
  // replaced.
  void SetJournalFolder(std::string folder) { journalFolder_ = std::move(folder); }
  // Installs without a journal, so nothing can be undone: only for measuring what the
  // journal costs.
  void SetJournalling(bool on) { journalling_ = on; }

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

  // Reads again which programs of the catalogue are installed (their uninstall entries).
  void RefreshInstalled();
  // The folder the program of tree node `node` is installed in; nothing when it is not.
  std::optional<std::string> InstalledFolder(int node) const { return installed_.FolderOf(node); }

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
  // The folder is this one and no other: the tree shows it when it exists.
  void UseFolder(const std::string& folder);
  // The program is installed already: asks whether to install it again into its folder (the
  // folder then), to uninstall it, or to leave it. False when no installation follows.
  bool AskAboutInstalledCopy(std::optional<std::string>& folder);
  // The program is installed in another folder than `folder`: asks whether to uninstall that
  // copy first. False when the installation does not go on.
  bool AskAboutOtherCopies(const std::string& folder);
  // Runs an installed copy's uninstaller and waits for it to end; true when its uninstall entry
  // is gone then.
  bool RunUninstaller(const UninstallEntry& copy, bool silent);
  ProgramIdentity Identity() const;
  void Record(const std::string& kind, const std::string& text);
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
  void EntrySkipped(const engines::EntryInfo& entry, const std::string& why);
  // Ends an installation that failed: the main window comes back and nothing is finished.
  void EndFailed();
  // True when the destination's drive has fewer free bytes than `bytes`: a write that failed
  // there failed for want of space, whatever reason the system gave.
  bool NoRoomFor(uint64_t bytes);

  // Finishing.
  void Finish();
  // Copies the uninstaller, writes the manifest and registers the program for removal; the
  // message when the uninstall support could not be written, else "".
  std::string RegisterUninstaller();
  // What registering the program for removal writes, as far as it is known now.
  UninstallRegistration Registration() const;

  // The journal. From BeginJournal on, os_ records every change; the installation ends with
  // CommitInstallation or UndoInstallation.
  bool BeginJournal();
  bool CommitInstallation();
  // Undoes the installation in progress, `shown` in the progress window (which then keeps
  // saying so); what could not be put back.
  journal::Remains UndoInstallation(bool shown = true);
  // What a message adds once the installation was undone.
  std::string UndoneText(const journal::Remains& remains) const;
  void EndJournal();

  void ShowError(const std::string& text);
  void ShowInformation(const std::string& text);
  void Pump();
  // Pump, at most once in kUnpackPumpSeconds: the reader reports thousands of times a second,
  // and looking for messages costs a call into the system each time, as much as writing a small
  // file; 50 times a second keeps the window live and answers Cancel at once.
  void PumpWhileUnpacking();
  static constexpr double kUnpackPumpSeconds = 0.02;
  script::ScriptContext ScriptContext();

  catalogue::Catalogue& cat_;
  session::Session& session_;
  // The services as given, and those the installation uses: the same, or while an
  // installation runs, ones that record every change in its journal.
  platform::Services base_;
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
  std::function<std::string()> today_;
  std::function<void(const std::string&, const std::string&)> record_;
  InstalledPrograms installed_;
  std::optional<std::string> passwordOverride_, folderOverride_;
  // The program's own folder name, kept as the last part of a folder picked in the tree.
  std::string programFolder_;
  // The user's choices that outlast one installation: the drive chosen for another disc (and
  // whether it was confirmed), and the desktop icon box.
  char drive_ = 'C';
  bool driveConfirmed_ = false;
  bool desktopIcon_ = true;
  int64_t timerTicks_ = 0;
  double lastPump_ = 0;  // when PumpWhileUnpacking last processed messages
  // Folders of ZIP entries already put into the uninstall list.
  std::vector<std::string> listedFolders_;
  std::string journalFolder_;
  bool journalling_ = true;
  std::unique_ptr<journal::Journal> journal_;
  std::unique_ptr<journal::Recorder> recorder_;
  // Between the folder made and the commit or undo: Cancel asks and undoes.
  bool running_ = false;
  bool askingToCancel_ = false;
};

}  // namespace qm::install
