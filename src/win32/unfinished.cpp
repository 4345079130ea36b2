/*
 * Undoes every unfinished installation in the user's journal folder through the Win32 services,
 * returning one message for each installation recovered.
 */
#include "win32/unfinished.h"

#include "journal/journal.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

std::vector<std::string> UndoUnfinishedInstallations() {
  platform::Services& os = Win32Services();
  std::vector<std::string> messages;
  for (const journal::Recovered& r :
       journal::RecoverUnfinished(*os.files, *os.registry, journal::JournalFolder(*os.system)))
    messages.push_back(journal::RecoveryMessage(r));
  return messages;
}

}  // namespace qm::win32
