// A disc folder made for one GUI test: Setup.exe beside the files the test writes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "driver/gui_driver.h"
#include "sample_folder.h"

namespace qm::gui {

std::wstring W(const std::string& utf8);
std::string U8(const std::wstring& wide);
// Removes a folder and everything in it; nothing when it is not there.
void RemoveTree(const std::wstring& dir);
// The bytes of a file; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
// The MD5 of the bytes in lower-case hex.
std::string Md5Hex(const std::string& bytes);
// The path of a shell folder (CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, ...), made when it is not
// there; empty when the shell has none.
std::wstring ShellFolder(int csidl);
// True when a file or folder is there.
bool Exists(const std::wstring& path);
// True when the registry key can be opened.
bool KeyExists(HKEY root, const std::wstring& key);

class DiscTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file (bytes as given) into the disc folder; `name` may hold sub-folders.
  void WriteFile(const std::string& name, const std::string& bytes);
  // Copies a committed fixture (a path under tests/fixtures) into the disc folder.
  void CopyFixture(const std::string& fixture, const std::string& name);
  // Starts Setup.exe from the disc folder with the arguments (kept in `setup_`); nullptr, and a
  // test failure, when it did not start.
  Process* StartSetup(const std::wstring& args = L"");
  // Starts Setup.exe and waits for its main window with its controls.
  HWND StartMain(const std::wstring& args = L"");
  // A failed start: the message box Setup shows, answered with OK, after which the program
  // ends without another box; the main window never shows. The box's text.
  std::wstring ExpectFailure();
  // True when Setup shows no message box once it has handled what was sent to it before.
  bool NoBox();
  // Copies the probe program into the disc folder as `name`; when started it records its
  // folder and command line in `probeOut_` (the environment passes the name to Setup.exe
  // started afterwards).
  void InstallProbe(const std::string& name);
  // What the probe recorded: its folder and its command line; empty when it did not run.
  std::pair<std::string, std::string> ProbeRecord();
  static std::string Lower(std::string s);
  // The position of the selected item of a tree of Setup in display order; -1 when none is
  // selected.
  int SelectedNode(HWND tree);
  // The absolute index of the node selected in the main window's tree (its item data), which
  // holds only the categories opened so far; -1 when none is selected.
  int SelectedMainNode(HWND tree);
  // Clicks the main window's Search button and waits for the search dialog to show.
  HWND OpenSearch(HWND main);
  // The search dialog once it shows; nullptr when it did not within ten seconds.
  HWND WaitForSearchDialog();

  std::wstring disc_;
  // The local application data folder of the programs the test starts.
  std::wstring appData_;
  std::optional<Process> setup_;
  std::wstring probeOut_;
};

// The bytes of a committed fixture (a path under tests/fixtures).
std::string ReadFixture(const std::string& fixture);
// The bytes of a file of the sample folder ("rar/x.rar"); a test failure when it is missing.
// Only after QM_REQUIRE_SAMPLES().
std::string Sample(const std::string& relative);

// A 16 x 16 icon file of one colour.
std::string MakeIconFile(COLORREF colour);

}  // namespace qm::gui
