// Finishing an installation: the progress display settled, the program's script, the
// uninstall support and the completion message; then the main window comes back.
#include "base/text.h"
#include "install/installation.h"
#include "install/uninstall_registration.h"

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
    const bool registered = RegisterUninstaller();
    std::string message =
        t.DONEMSG1 + " " + state_.title + " " + t.DONEMSG2 + script_.ShortcutMessage;
    if (message.size() > 1 && message[0] == ' ') message.erase(0, 1);
    if (!TrimControl(script_.FinishText).empty()) message += "\r\n\r\n" + script_.FinishText;
    // An installation whose uninstall support could not be written is not reported as done.
    if (registered && !script_.NoFinishMessage) ShowInformation(message);
    state_.outcome = registered ? Outcome::Done : Outcome::Failed;
  } else {
    state_.outcome = Outcome::Cancelled;
  }
  views_.main->Show();
  views_.destination->Hide();
  views_.progress->Hide();
}

bool Installation::RegisterUninstaller() {
  UninstallRegistration what;
  what.title = state_.title;
  what.destination = state_.destination;
  what.startDir = session_.StartDir;
  what.fullUninstall = script_.FullUninstall;
  what.uninstallList = state_.uninstallList;
  what.texts = cat_.LanguageTexts;
  const int64_t kb = progress_.RequiredKB() > 0 ? progress_.RequiredKB() : state_.requiredKB;
  what.estimatedSizeKB = kb > 0 ? static_cast<uint64_t>(kb) : 0;
  RegistrationResult result = install::RegisterUninstaller(what, os_);
  if (result.status != RegistrationResult::Failed) return true;
  ShowError(result.error);
  return false;
}

}  // namespace qm::install
