// GUI tests of installations: a disc with a catalogue and packages, Setup.exe driven from the
// action button through the destination and progress windows to the completion message, and a
// fresh folder to install into.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "disc_fixture.h"

namespace qm::gui {

class InstallTest : public DiscTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the catalogue, starts Setup.exe and waits for the main window with `nodes` nodes.
  HWND Open(const std::string& catalogue, size_t nodes);
  // Selects the tree node with this caption and presses the action button (without waiting).
  void PressInstall(const std::wstring& caption);
  // A window of Setup.exe of this class once it is visible; nullptr after the timeout.
  HWND WaitShown(const wchar_t* cls, DWORD timeoutMs = 20000);
  // Waits until a window of Setup.exe of this class is hidden.
  bool WaitHidden(const wchar_t* cls, DWORD timeoutMs = 60000);
  // The text of a control of a window.
  std::wstring Field(HWND window, int id);
  // Types the folder into the destination window and presses Finish (without waiting).
  void Finish(HWND destination, const std::wstring& folder);
  // The next message box of Setup.exe: its text, answered with the button. Empty (and a test
  // failure) when none appeared.
  std::wstring AnswerBox(int buttonId = IDOK, DWORD timeoutMs = 60000);
  // Runs Setup.exe with the arguments to its end; its exit code (9999 when it did not start or
  // end). No window may appear meanwhile.
  DWORD RunWithoutWindows(const std::wstring& args);
  // Every file under a folder by relative name ("\" separators) with its bytes.
  static std::vector<std::pair<std::wstring, std::string>> FilesUnder(const std::wstring& dir);

  HWND main_ = nullptr;
  HWND tree_ = nullptr;
  // A folder to install into, removed after the test.
  std::wstring target_;
};

// A ZIP archive of stored entries (name with "/" between folders, bytes), written into a string;
// `flags` is every entry's general-purpose bit flag (0x0800: the names are UTF-8).
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                    uint16_t flags = 0);

}  // namespace qm::gui
