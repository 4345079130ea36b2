// What the installation asks of its windows. The Win32 windows implement these; tests and the
// unattended mode supply their own.
#pragma once

#include <optional>
#include <string>

namespace qm::install {

// The main window, as the installation sees it.
class MainView {
 public:
  virtual ~MainView() = default;
  // Absolute index of the selected tree node, -1 when none is selected.
  virtual int SelectedIndex() = 0;
  // The text of the selected tree node.
  virtual std::string SelectedTitle() = 0;
  virtual void ShowMain() = 0;
  virtual void HideMain() = 0;
};

// The choose-drive dialog: a list of the machine's drives, OK and Cancel. It keeps its
// confirmation flag from one showing to the next.
class ChooseDriveView {
 public:
  virtual ~ChooseDriveView() = default;
  // The letter of the drive selected in the list ('C').
  virtual char SelectedDrive() = 0;
  // OK sets the flag, Cancel clears it.
  virtual bool Confirmed() = 0;
  // Shows the dialog modally with `caption`; returns when it is closed.
  virtual void ShowModal(const std::string& caption) = 0;
};

// The destination window: where the user chooses the folder.
class DestinationView {
 public:
  virtual ~DestinationView() = default;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetHeadlines(const std::string& first, const std::string& second) = 0;
  // The "add icon to desktop" check box; its tick is the user's and is not changed here.
  virtual void SetDesktopBox(bool visible, const std::string& caption) = 0;
  virtual bool DesktopBoxVisible() = 0;
  virtual bool DesktopBoxTicked() = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  // The destination edit.
  virtual std::string PathText() = 0;
  virtual void SetPathText(const std::string& text) = 0;
  virtual void SetPathReadOnly(bool readOnly) = 0;
  // Makes the folder tree browse to (expand and select) a folder; the tree then reports the
  // folder it shows through the installation's PathChanged.
  virtual void BrowseTo(const std::string& folder) = 0;
  virtual void SetSpaceAvailable(const std::string& text) = 0;
  virtual void SetSpaceRequired(const std::string& text) = 0;
  virtual void EnableFinish(bool enabled) = 0;
  virtual void EnableCancel(bool enabled) = 0;
  // The one-second timer whose ticks reach the installation's TimerTick.
  virtual void SetTimer(bool running) = 0;
  virtual void Repaint() = 0;
};

// The progress window shown while a package is unpacked.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetHeadlines(const std::string& first, const std::string& second) = 0;
  virtual void SetCurrentFile(const std::string& name) = 0;
  virtual void SetBytesText(const std::string& text) = 0;
  virtual std::string TotalText() = 0;
  virtual void SetTotalText(const std::string& text) = 0;
  virtual void SetCurrentBar(int percent) = 0;
  virtual int TotalBar() = 0;
  virtual void SetTotalBar(int percent) = 0;
  virtual std::string ElapsedText() = 0;
  virtual void SetElapsedText(const std::string& text) = 0;
  virtual std::string EstimatedText() = 0;
  virtual void SetEstimatedText(const std::string& text) = 0;
  // The caption of the overall-progress label (scripts may change it).
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void EnableCancel(bool enabled) = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  virtual void Repaint() = 0;
};

}  // namespace qm::install
