// What the installation shows in its windows and asks their user. The views only show what
// they are told; what the user does reaches the installation through its intent methods
// (Installation::ChooseFolder, Start, Cancel ...). Nothing here reads a value back from a
// window. The Win32 windows implement these; tests and the unattended mode supply their own.
#pragma once

#include <optional>
#include <string>

namespace qm::install {

// The main window, as the installation sees it.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

// The destination window: where the user chooses the folder.
class DestinationView {
 public:
  virtual ~DestinationView() = default;
  virtual void ShowTexts(const std::string& caption, const std::string& headline,
                         const std::string& subheadline) = 0;
  // The "add icon to desktop" check box: shown or hidden, its caption and its tick.
  virtual void ShowDesktopBox(bool visible, const std::string& caption, bool ticked) = 0;
  // The folder field's text.
  virtual void ShowFolder(const std::string& folder) = 0;
  virtual void SetFolderEditable(bool editable) = 0;
  // Makes the folder tree expand and select a folder that exists. The tree does not report
  // this selection back; it reports only what the user picks.
  virtual void BrowseTo(const std::string& folder) = 0;
  virtual void ShowSpaceAvailable(const std::string& text) = 0;
  virtual void ShowSpaceRequired(const std::string& text) = 0;
  virtual void EnableFinish(bool enabled) = 0;
  virtual void EnableCancel(bool enabled) = 0;
  // The one-second timer whose ticks reach the installation's TimerTick.
  virtual void SetTimer(bool running) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Repaint() = 0;
};

// The progress window shown while a package is unpacked.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void ShowTexts(const std::string& caption, const std::string& headline,
                         const std::string& subheadline) = 0;
  virtual void ShowCurrentFile(const std::string& name) = 0;
  // The current file's done-of-total text and bar.
  virtual void ShowFileBytes(const std::string& text) = 0;
  virtual void ShowFileBar(int percent) = 0;
  // The whole package's done-of-total text and bar.
  virtual void ShowTotal(const std::string& text) = 0;
  virtual void ShowTotalBar(int percent) = 0;
  virtual void ShowElapsed(const std::string& text) = 0;
  virtual void ShowEstimated(const std::string& text) = 0;
  // The caption of the overall-progress label (scripts may change it).
  virtual void ShowStatus(const std::string& text) = 0;
  // The installation is being undone: what is being put back or removed, and how far the
  // undo is in percent.
  virtual void ShowUndoing(const std::string& item, int percent) = 0;
  // Something of the package was left out (a link that cannot be made here); the completion
  // message says so again. The window has nowhere to show it meanwhile.
  virtual void ShowWarning(const std::string& text) { (void)text; }
  virtual void EnableCancel(bool enabled) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Repaint() = 0;
};

// The choose-drive dialog: every drive of the machine, OK and Cancel.
class ChooseDriveView {
 public:
  virtual ~ChooseDriveView() = default;
  struct Answer {
    char drive = 'C';        // the drive selected in the list when the dialog closed
    bool confirmed = false;  // closed with OK
  };
  // Shows the dialog modally with `caption` and `drive` selected; returns when it is closed.
  virtual Answer Ask(const std::string& caption, char drive) = 0;
};

// Questions the installation asks the user. Boxes that only inform go through the platform's
// dialogs.
class Prompts {
 public:
  virtual ~Prompts() = default;
  // A confirmation box with OK and Cancel; true for OK.
  virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // The same with No as the default button, for a question whose Yes cannot be taken back.
  virtual bool AskYesNoDefaultNo(const std::string& caption, const std::string& text) = 0;
  enum class Choice { Yes, No, Cancel };
  // A question with Yes, No and Cancel. `preset` is the button that has the focus, and the
  // answer of an installation without windows.
  virtual Choice AskYesNoCancel(const std::string& caption, const std::string& text,
                                Choice preset) = 0;
  // The one-line input box for a password (its characters are not shown); nothing when it
  // was cancelled.
  virtual std::optional<std::string> AskPassword(const std::string& caption,
                                                 const std::string& prompt,
                                                 const std::string& initial) = 0;
};

struct Views {
  MainView* main = nullptr;
  ChooseDriveView* chooseDrive = nullptr;
  DestinationView* destination = nullptr;
  ProgressView* progress = nullptr;
  Prompts* prompts = nullptr;
};

}  // namespace qm::install
