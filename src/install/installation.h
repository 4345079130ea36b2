// One installation, from the action button to the completion message: the install command,
// the destination window's rules, extraction of ZIP, RAR and ACE packages with progress and
// cancel, and finishing. Everything runs on the GUI thread; the windows reach it through the
// handlers below and it reaches them through the view interfaces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/details.h"
#include "catalogue/model.h"
#include "engines/ace/ace_library.h"
#include "engines/rar/rar_backend.h"
#include "engines/zip/zip_engine.h"
#include "install/state.h"
#include "install/views.h"
#include "platform/services.h"
#include "script/context.h"
#include "session/resources.h"
#include "session/session.h"

namespace qm::install {

// Questions the installation asks the user. Boxes that only inform go through the platform's
// dialogs.
class Prompts {
 public:
  virtual ~Prompts() = default;
  // A confirmation box with OK and Cancel; true for OK.
  virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // The one-line input box for a password (its characters are not shown); nothing when it
  // was cancelled.
  virtual std::optional<std::string> AskPassword(const std::string& caption,
                                                 const std::string& prompt,
                                                 const std::string& initial) = 0;
};

// The archive readers an installation may use. A kind whose reader is missing is reported as
// not available when a package of that kind is installed.
struct Engines {
  // A new RAR reader for each archive opened; empty when none is available.
  std::function<std::unique_ptr<engines::rar::RarBackend>()> newRar;
  // The ACE reader; nullptr when none is available.
  engines::ace::AceLibrary* ace = nullptr;
};

struct Views {
  MainView* main = nullptr;
  ChooseDriveView* chooseDrive = nullptr;
  DestinationView* destination = nullptr;
  ProgressView* progress = nullptr;
  Prompts* prompts = nullptr;
};

class Installation {
 public:
  Installation(catalogue::Catalogue& cat, session::Session& session, session::Resources& resources,
               platform::Services os, script::ScriptState& script, Views views, Engines engines);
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

  // The action button, a double click or Enter on a program.
  void SBInstallClick();
  // The destination window became the active window.
  void FormActivate();
  // The folder tree or combo box now shows `path`.
  void VEComboboxChange(const std::string& path);
  // The destination window's Finish button.
  void cmdFinishClick();
  // The destination window's Cancel button or its close box.
  void cmdCancelClick();
  // The progress window's Cancel button.
  void DoCancel();
  // A tick of the destination window's one-second timer.
  void StartTimerTimer() { ++state_.TimerTicks; }

  // The package kind of a file: its upper-cased extension, or for ".QM" files the kind its
  // first bytes show.
  std::string DetectFileExt(const std::string& path);

  const InstallState& State() const { return state_; }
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
    int SelectedIndex() const override;
    std::optional<std::string> DestinationPath() const override;

   private:
    Installation& i_;
  };

  // Install command.
  void StartFile(const std::string& root);
  void PrepareInstall(const std::string& kind, int index);
  void SetInstallPath(const std::string& installPath);
  void SetArchivePassword(const std::string& password);
  // Runs a script; an error that ends it is shown. Returns false then.
  bool RunEntryScript(const std::string& script);

  // The package's full path: SourceRoot, the archive folder and the entry's file.
  std::string PackagePath() const;

  // Destination window.
  bool ListRarArchive(const std::string& archive);
  std::string SizeText(int64_t kilobytes) const;
  int64_t FreeKilobytes(const std::string& path);

  // Extraction.
  void SwitchToProgress();
  void ExtractZip(const std::string& destination);
  void ExtractRARArchive(const std::string& destination);
  bool RarBackTo(const std::string& name, std::unique_ptr<engines::rar::RarBackend>& rar);
  int RarProgressCallback(unsigned message, intptr_t p1, intptr_t p2);
  void ExtractAce(const std::string& destination);
  // Ends an installation that failed: the main window comes back and nothing is finished.
  void EndFailed();

  // Progress display.
  void ShowProgressCurrent(int64_t done, int64_t total);
  void ShowProgressTotal(int64_t done, int64_t total);
  void ShowClockTimes(int percent);
  void AceShowProgress(int64_t totalSize, int64_t totalProcessed, int64_t fileSize,
                       int64_t fileProcessed);
  void ZipMaster1Progress(engines::zip::ProgressType kind, const std::string& name, int64_t size);

  // ACE callbacks.
  static int AceInfoCallback(engines::ace::CallbackRecord* r);
  static int AceErrorCallback(engines::ace::CallbackRecord* r);
  static int AceRequestCallback(engines::ace::CallbackRecord* r);
  static int AceStateCallback(engines::ace::CallbackRecord* r);
  int AceError(const engines::ace::CallbackRecord& r);
  int AceRequest(engines::ace::CallbackRecord& r);
  int AceState(const engines::ace::CallbackRecord& r);

  // Finishing.
  void FinishInstall();
  // Copies the uninstaller, writes the manifest and registers the program for removal; false
  // (after an error box) when the uninstall support could not be written.
  bool RegisterUninstaller();

  void ShowError(const std::string& text);
  void ShowInformation(const std::string& text);
  void Pump();
  script::ScriptContext ScriptContext();

  catalogue::Catalogue& cat_;
  session::Session& session_;
  session::Resources& resources_;
  platform::Services os_;
  script::ScriptState& script_;
  Views views_;
  Engines engines_;
  InstallState state_;
  ScriptWindowsAdapter scriptWindows_{*this};
  Selection selection_{*this};
  std::string messageTitle_;
  catalogue::NumberFormat numberFormat_;
  std::function<double()> clock_;
  std::optional<std::string> passwordOverride_, folderOverride_;
  engines::ace::GlobalData aceGlobal_;
  // Files that failed in an extraction that went on; the installation then ends as failed.
  std::vector<std::string> damaged_;
  // The first error that stopped an extraction (shown once).
  bool extractionFailed_ = false;
};

}  // namespace qm::install
