// Finishing an installation: the progress display settled, the program's script, the
// uninstall support and the completion message; then the main window comes back.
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
    const bool registered = RegisterUninstaller();
    std::string message =
        t.DONEMSG1 + " " + state_.title + " " + t.DONEMSG2 + script_.ShortcutMessage;
    if (message.size() > 1 && message[0] == ' ') message.erase(0, 1);
    if (!TrimControl(script_.FinishText).empty()) message += "\r\n\r\n" + script_.FinishText;
    // What was left out of the package.
    for (size_t i = 0; i < state_.warnings.size(); ++i)
      message += (i == 0 ? "\r\n\r\n" : "\r\n") + state_.warnings[i];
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

bool Installation::RegisterUninstaller() {
  const RegistrationResult result = install::RegisterUninstaller(Registration(), os_);
  RefreshInstalled();
  switch (result.status) {
    case RegistrationResult::NotRequested:
      return true;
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
      return true;
    }
    case RegistrationResult::Failed:
      break;
  }
  ShowError(result.error);
  return false;
}

}  // namespace qm::install
