// Finishing an installation: the progress display settled, the program's script, the
// uninstall support, the commit of the journal and the completion message; then the main
// window comes back.
#include "base/text.h"
#include "install/installation.h"
#include "install/uninstall_registration.h"
#include "uninstall/manifest.h"

namespace qm::install {

void Installation::Finish() {
  if (state_.stopped) return;
  state_.stopped = true;
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  if (!state_.cancelRequested) {
    progress_.Complete();
    script_.ShortcutMessage.clear();
    script_.FinishText.clear();
    if (!state_.entry.Script.empty()) RunEntryScript(state_.entry.Script);
    // The user may have cancelled while the script ran.
    std::string error;
    if (!state_.cancelRequested) error = RegisterUninstaller();
    if (!state_.cancelRequested && error.empty() && recorder_ && recorder_->Failed())
      error = "Not every change of the installation could be recorded in " + journal_->path() + ".";
    if (!state_.cancelRequested && error.empty() && !CommitInstallation())
      error = "The installation could not be completed: its record " + journal_->path() +
              " cannot be closed.";
    if (state_.cancelRequested) {
      UndoInstallation();
      state_.outcome = Outcome::Cancelled;
    } else if (!error.empty()) {
      // An installation that cannot be complete is not left half done, nor reported as done.
      const journal::Remains left = UndoInstallation();
      ShowError(error + UndoneText(left));
      state_.outcome = Outcome::Failed;
    } else {
      std::string message =
          t.DONEMSG1 + " " + state_.title + " " + t.DONEMSG2 + script_.ShortcutMessage;
      if (message.size() > 1 && message[0] == ' ') message.erase(0, 1);
      if (!TrimControl(script_.FinishText).empty()) message += "\r\n\r\n" + script_.FinishText;
      // What was left out of the package.
      for (size_t i = 0; i < state_.warnings.size(); ++i)
        message += (i == 0 ? "\r\n\r\n" : "\r\n") + state_.warnings[i];
      if (!script_.NoFinishMessage) ShowInformation(message);
      state_.outcome = Outcome::Done;
    }
    // The list of installed programs, as the installation left it.
    RefreshInstalled();
  } else {
    state_.outcome = Outcome::Cancelled;
  }
  views_.main->Show();
  views_.destination->Hide();
  views_.progress->Hide();
}

UninstallRegistration Installation::Registration() const {
  UninstallRegistration what;
  what.title = state_.title;
  what.identity = Identity();
  what.destination = state_.destination;
  what.startDir = session_.StartDir;
  what.fullUninstall = script_.FullUninstall;
  what.uninstallList = state_.uninstallList;
  what.texts = cat_.LanguageTexts;
  const int64_t kb = progress_.RequiredKB() > 0 ? progress_.RequiredKB() : state_.requiredKB;
  what.estimatedSizeKB = kb > 0 ? static_cast<uint64_t>(kb) : 0;
  what.facts = FactsOf(cat_, state_.entry);
  what.installDate = today_();
  return what;
}

std::string Installation::RegisterUninstaller() {
  const RegistrationResult result = install::RegisterUninstaller(Registration(), os_);
  switch (result.status) {
    case RegistrationResult::NotRequested:
      return {};
    case RegistrationResult::Registered:
    case RegistrationResult::NoEntry: {
      std::string text = "uninstaller " + result.uninstaller + ", manifest " + result.manifest;
      if (result.root) {
        text += ", entry " +
                std::string(*result.root == platform::RegRoot::LocalMachine ? "HKLM" : "HKCU") +
                "\\" + uninstall::kUninstallKey + "\\" + result.key;
      } else {
        text += ", no entry (the registry could not be written)";
      }
      Record("uninstall", text);
      return {};
    }
    case RegistrationResult::Failed:
      break;
  }
  return result.error;
}

}  // namespace qm::install
