// Finishing an installation: the progress display settled, the program's script, the
// uninstall support and the completion message; then the main window comes back.
#include "base/text.h"
#include "install/installation.h"
#include "install/uninstall_registration.h"

namespace qm::install {

void Installation::FinishInstall() {
  if (state_.InstallStopped) return;
  state_.InstallStopped = true;
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  ProgressView& v = *views_.progress;
  if (!state_.CancelRequested) {
    if (v.TotalBar() > 0) {
      v.SetEstimatedText("00.00.00");
      const std::string total = v.TotalText();
      if (total.empty() || total == "0 " + t.MB + " " + t.XOFY + " 1 " + t.MB)
        v.SetTotalText("1 " + t.MB + " " + t.XOFY + " 1 " + t.MB);
      v.SetCurrentBar(100);
      v.SetTotalBar(100);
      v.Repaint();
    }
    script_.ShortcutMessage.clear();
    script_.FinishText.clear();
    if (!state_.CurrentEntry.Script.empty()) RunEntryScript(state_.CurrentEntry.Script);
    const bool registered = RegisterUninstaller();
    std::string message =
        t.DONEMSG1 + " " + state_.ProgramTitle + " " + t.DONEMSG2 + script_.ShortcutMessage;
    if (message.size() > 1 && message[0] == ' ') message.erase(0, 1);
    if (!TrimControl(script_.FinishText).empty()) message += "\r\n\r\n" + script_.FinishText;
    // An installation whose uninstall support could not be written is not reported as done.
    if (registered && !script_.NoFinishMessage) ShowInformation(message);
    state_.LastOutcome = registered ? Outcome::Done : Outcome::Failed;
  } else {
    state_.LastOutcome = Outcome::Cancelled;
  }
  if (state_.FileExt == kZip && session_.ZipAvailable) {
    resources_.Zip().OnProgress = nullptr;
  }
  views_.main->ShowMain();
  views_.destination->HideWindow();
  views_.progress->HideWindow();
}

}  // namespace qm::install

namespace qm::install {

bool Installation::RegisterUninstaller() {
  UninstallRegistration what;
  what.title = state_.ProgramTitle;
  what.destination = state_.Destination;
  what.startDir = session_.StartDir;
  what.fullUninstall = script_.FullUninstall;
  what.uninstallList = state_.UninstallList;
  what.texts = cat_.LanguageTexts;
  what.estimatedSizeKB = state_.RequiredKB > 0 ? static_cast<uint64_t>(state_.RequiredKB) : 0;
  RegistrationResult result = install::RegisterUninstaller(what, os_);
  if (result.status != RegistrationResult::Failed) return true;
  ShowError(result.error);
  return false;
}

}  // namespace qm::install
