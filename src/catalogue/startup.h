// The portable half of start-up: finding the catalogue file, opening and loading it, and the
// values with which the main window is finished afterwards.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/line_reader.h"
#include "catalogue/model.h"

namespace qm::catalogue {

inline constexpr const char* kApplicationTitle = "Quillmarsh 2.3.1";
inline constexpr const char* kPasswordCaption = "Enter password";
inline constexpr const char* kPasswordPrompt = "Enter password for decryption:";

// The program's folder as the discovery sees it.
class CatalogueFolder {
 public:
  virtual ~CatalogueFolder() = default;
  // Bare names of the directory entries (of any kind) matching a pattern such as "*.xml" or a
  // plain name, in the order the file system reports them.
  virtual std::vector<std::string> Find(const std::string& pattern) = 0;
  virtual bool FileExists(const std::string& name) = 0;
};

// The catalogue's file name: install.xml, the command-line arguments joined with blanks, the
// first other XML file, or the first .dat file; names beginning with "UNINS" are never taken.
std::string FindCatalogueName(const std::vector<std::string>& args, CatalogueFolder& folder);

// True when the name's extension, upper-cased, is ".DAT".
bool IsEncryptedCatalogueName(const std::string& name);

// How a start-up attempt ended.
enum class LoadOutcome {
  Loaded,           // at least one tree node
  CannotOpen,       // "Unable to open <name>!"
  NoPassword,       // blank password: end silently
  Empty,            // "Input file empty!"
  PasswordInvalid,  // "Password not valid!"
};

// The message shown for an outcome, empty for Loaded and NoPassword.
std::string OutcomeMessage(LoadOutcome outcome, const std::string& fileName);

class LoadListener;

struct LoadHooks {
  // Asks for the password of an encrypted catalogue (the password box); the answer's bytes
  // in UTF-8. Absent: no password.
  std::function<std::string()> askPassword;
  // Called once the password is known and before the first line is read, with the name shown
  // by the decryption window; and after every line with the progress in percent.
  std::function<void(const std::string& fileName)> decryptStarted;
  std::function<void(int percent)> decryptProgress;
  // Told what the loader does with each line (qmtool lint); may be null.
  LoadListener* listener = nullptr;
};

// Opens `path` (UTF-8; `name` is the name as discovery found it), loads it into `cat` and
// reports the outcome. `cat` must be fresh.
LoadOutcome LoadCatalogueFile(const std::string& path, const std::string& name, Catalogue& cat,
                              const LoadHooks& hooks);

// Window finishing.
std::string FinishedCaption(const Catalogue& cat);
std::string MessagePanelText(const Catalogue& cat);
std::string QuickInfoCaptions(const Catalogue& cat);
std::string ApplicationTitle(const Catalogue& cat);
inline bool SearchButtonVisible(const Catalogue& cat) {
  return cat.tree.Count() > 10;
}
// The temporary folder with a trailing backslash; "c:\temp\" when the system gave none.
std::string CompleteTempDir(const std::string& systemTemp);
// ResourceFile prefixed with the start folder and a backslash (none doubled).
std::string ResourcePath(const std::string& resourceFile, const std::string& startDir);

// The handle line: two bevels with the handle label between them.
struct HandleLayout {
  int bevel1Left, bevel1Width;
  int labelLeft;
  int bevel2Left, bevel2Width;
};
HandleLayout LayoutHandleLine(int windowWidth, int bevel1Left, int labelWidth, bool hasCaption,
                              const HandleLayout& designed);

}  // namespace qm::catalogue
