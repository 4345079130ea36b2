// The journal of the installation in progress: begun before the folder is made, committed
// before the completion message, undone when the installation is cancelled or fails.
#include "install/installation.h"
#include "install/progress.h"

namespace qm::install {

bool Installation::BeginJournal() {
  // The installation counts as running even when no journal is kept; only a failed Create clears
  // the flag again.
  running_ = true;
  if (!journalling_) return true;
  // An empty journalFolder_ means the system's default journal folder.
  const std::string folder =
      journalFolder_.empty() ? journal::JournalFolder(*base_.system) : journalFolder_;
  std::string error;
  journal_ =
      journal::Journal::Create(*base_.files, folder, state_.title, state_.destination, error);
  if (!journal_) {
    running_ = false;
    ShowError("The installation cannot start. " + error);
    return false;
  }
  recorder_ = std::make_unique<journal::Recorder>(*journal_, base_);
  // From here on os_ goes through the recorder, so the files and registry changes the installation
  // makes are journalled; EndJournal points os_ back at base_.
  os_ = recorder_->Services();
  return true;
}

void Installation::EndJournal() {
  running_ = false;
  // os_ is restored to base_ before the recorder it was taken from is released.
  os_ = base_;
  recorder_.reset();
}

bool Installation::CommitInstallation() {
  EndJournal();
  if (!journal_) return true;
  // A failed commit keeps the journal, so a later undo can still use it.
  if (!journal_->Commit()) return false;
  journal_.reset();
  return true;
}

journal::Remains Installation::UndoInstallation(bool shown) {
  EndJournal();
  if (!journal_) return {};
  if (!shown) {
    // With no window shown, the undo runs without any progress display.
    const journal::Remains left = journal_->Undo(*base_.registry);
    journal_.reset();
    return left;
  }
  ProgressView& view = *views_.progress;
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  view.EnableCancel(false);
  view.ShowTexts(t.TITLE + " - " + state_.title, "Undoing the installation",
                 "Please wait while the installation of " + state_.title + " is undone.");
  view.Repaint();
  const journal::Remains left =
      journal_->Undo(*base_.registry, [&](const std::string& item, size_t done, size_t total) {
        view.ShowUndoing(item, Percent(static_cast<int64_t>(done), static_cast<int64_t>(total)));
        // Pumping after each item keeps the window answering during a long undo.
        Pump();
      });
  journal_.reset();
  return left;
}

std::string Installation::UndoneText(const journal::Remains& remains) const {
  if (!journalling_) return {};
  // The texts begin with a blank so they can be appended to another message.
  if (remains.empty()) return " The installation has been undone.";
  std::string text = " The installation has been undone, except for:";
  for (const std::string& item : remains) text += "\r\n" + item;
  return text;
}

}  // namespace qm::install
