// Uninst.exe under Wine: an installation folder with its manifest, real shortcuts on the
// desktop and in the Start menu, and uninstall entries; removed through the window and with /S.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/texts.h"
#include "disc_fixture.h"
#include "driver/gui_driver.h"
#include "tools/uninst/win32/uninst_ids.h"
#include "uninstall/manifest.h"

namespace qm::gui {
namespace {

using namespace qm::uninst;

// "é" in UTF-8: the manifest carries it as one ANSI byte.
const std::string kTitle = "Chess & <Co> \xC3\xA9";

// Builds the registry path of this program's uninstall entry under uninstall::kUninstallKey, named
// after kTitle, and returns it whether or not it was asked to create it, so TearDown can get the
// path without making the key. The created key is closed at once because callers work by path
// through RegSetKeyValueW and RegDeleteKeyW. EXPECT_EQ is used because an ASSERT macro cannot
// appear in a function that returns a value.
std::wstring UninstallKey(HKEY root, bool create) {
  const std::wstring key = W(std::string(uninstall::kUninstallKey) + "\\" + kTitle);
  if (create) {
    HKEY k = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(k);
  }
  return key;
}

// The size in bytes counts the terminating null: a five-character value is passed as (5 + 1) * 2 =
// 12 bytes. A failed ASSERT here returns only from this helper, not from the calling test.
void SetValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

class UninstTest : public ::testing::Test {
 protected:
  // COM is started apartment-threaded for the shell link objects MakeLink creates. Every path is
  // tagged with the current test's name, so tests get separate trees and shortcuts. RemoveTree
  // clears a tree left by an earlier run first. CreateDirectoryW makes no missing parents, so the
  // list goes parent before child, and its first entry (base_ itself) fails if base_ is still
  // there.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::wstring tag = W(info->name());
    base_ = std::wstring(temp) + L"qm_uninst_" + tag;
    RemoveTree(base_);
    dir_ = base_ + L"\\Chess";
    for (const wchar_t* d : {L"", L"\\Chess", L"\\Chess\\bin", L"\\Chess\\bin\\plugins",
                             L"\\Chess\\saves", L"\\Chess\\docs"})
      ASSERT_TRUE(CreateDirectoryW((base_ + d).c_str(), nullptr));
    // The uninstaller is copied into the installation folder; FALSE lets an existing copy be
    // overwritten.
    ASSERT_TRUE(CopyFileW(W(QM_UNINST_EXE).c_str(), Uninstaller().c_str(), FALSE))
        << "Uninst.exe not found at " << QM_UNINST_EXE;
    for (const char* f :
         {"chess.exe", "readme.txt", "bin\\a.dll", "bin\\plugins\\p.dll", "docs\\manual.txt"})
      Write(dir_ + L"\\" + W(f), "installed");
    // This file sits beside the installation folder, not in it; one test lists it by relative and
    // by absolute path and expects it to stay.
    Write(base_ + L"\\outside.txt", "not ours");

    // An earlier run may have left the Start-menu folder, so ERROR_ALREADY_EXISTS is accepted as
    // well.
    programs_ = ShellFolder(CSIDL_PROGRAMS) + L"\\QM Test " + tag;
    desktopLink_ = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\QM Test " + tag + L".lnk";
    otherLink_ = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\QM Other " + tag + L".lnk";
    ASSERT_TRUE(CreateDirectoryW(programs_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    startLink_ = programs_ + L"\\Chess.lnk";
    // otherLink_ is created like the other two but is never put in items_, so
    // ExpectInstalledItemsGone can check that an unlisted shortcut stays.
    for (const std::wstring* link : {&startLink_, &desktopLink_, &otherLink_})
      MakeLink(*link, dir_ + L"\\chess.exe");

    // In the order an installation adds them: the archive's folders and files, then what the
    // script records.
    items_ = {"bin\\",        "bin\\a.dll",    "bin\\plugins\\", "bin\\plugins\\p.dll",
              "saves\\",      "chess.exe",     "readme.txt",     "docs\\manual.txt",
              U8(startLink_), U8(desktopLink_)};
  }

  // Undoes everything SetUp and the tests can leave: both trees, the three shortcuts and the
  // uninstall key under both roots. RegDeleteKeyW removes only a key without subkeys, which these
  // keys are, since they only hold values. CoUninitialize pairs the CoInitializeEx in SetUp.
  void TearDown() override {
    process_.reset();
    RemoveTree(base_);
    RemoveTree(programs_);
    for (const std::wstring* link : {&startLink_, &desktopLink_, &otherLink_})
      DeleteFileW(link->c_str());
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      RegDeleteKeyW(root, UninstallKey(root, false).c_str());
    CoUninitialize();
  }

  std::wstring Uninstaller() const { return dir_ + L"\\Uninst.exe"; }

  // The stream is opened through std::filesystem::path so wide names reach the file system
  // unchanged, and in binary mode so the bytes are written as given.
  static void Write(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << U8(path);
  }

  // Creates a shell link pointing at target and saves it through its IPersistFile interface. TRUE
  // makes the saved file the link's current file.
  static void MakeLink(const std::wstring& link, const std::wstring& target) {
    IShellLinkW* shell = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&shell)),
              S_OK);
    shell->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_EQ(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(file->Save(link.c_str(), TRUE), S_OK);
    file->Release();
    shell->Release();
    ASSERT_TRUE(Exists(link)) << U8(link);
  }

  // The manifest is written from items_ at the time of the call, so a test that adds entries must
  // push them before calling this.
  void WriteManifest() {
    catalogue::TLanguageQMBasic texts;
    catalogue::SetDefaultTexts(texts);
    Write(dir_ + L"\\uninst.xml", uninstall::ManifestText(kTitle, texts, items_));
  }

  // An entry as finishing writes it, naming this uninstaller.
  std::wstring Register(HKEY root) {
    std::wstring key = UninstallKey(root, true);
    SetValue(root, key, L"DisplayName", W(kTitle));
    // The user-root key of the first test names a different UninstallString and is expected to
    // stay, so this value is what tells this uninstaller's entry apart.
    SetValue(root, key, L"UninstallString", Uninstaller());
    return key;
  }

  // Starts the uninstaller (kept in `process_`); nullptr, and a test failure, when it did not.
  Process* Start(const std::wstring& args) {
    // Dropping the previous Process first matters in KeysOfTheWindow, which starts the uninstaller
    // once per case.
    process_.reset();
    if (auto p = Process::Start(Uninstaller(), args, base_)) process_.emplace(std::move(*p));
    if (!process_) {
      ADD_FAILURE() << "Uninst.exe did not start";
      return nullptr;
    }
    // The pointer stays valid until the next Start or TearDown replaces or resets process_.
    return &*process_;
  }

  // Whether the copy of the uninstaller started by process `pid` to remove it is in the
  // temporary folder. The copy is made before that process ends and goes when it is done.
  static bool HelperCopyThere(DWORD pid) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The search pattern is QmUninst-<pid>-*.exe in the temporary folder; for pid 4242 it matches
    // any QmUninst-4242-….exe. Only whether a match exists is reported, and the search handle is
    // closed right away.
    const std::wstring helper =
        std::wstring(temp) + L"QmUninst-" + std::to_wstring(pid) + L"-*.exe";
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(helper.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
  }

  // Once the uninstaller has ended, its file goes, and so does the copy that removed it.
  void ExpectUninstallerGone() {
    EXPECT_TRUE(WaitUntil([&] { return !Exists(Uninstaller()); }, 20000))
        << "the uninstaller is still there";
    // process_ must hold the started uninstaller here, so it is only called after Start succeeded.
    // Both waits use a limit of 20000.
    const DWORD pid = process_->pid();
    EXPECT_TRUE(WaitUntil([&] { return !HelperCopyThere(pid); }, 20000))
        << "the helper copy was left in the temporary folder";
  }

  // "saves" is not checked, since a test may leave user files there. The folder dir_ itself is not
  // checked either: whether it remains depends on the test.
  void ExpectInstalledItemsGone() {
    for (const char* gone : {"chess.exe", "readme.txt", "bin", "docs", "uninst.xml"})
      EXPECT_FALSE(Exists(dir_ + L"\\" + W(gone))) << gone;
    EXPECT_FALSE(Exists(startLink_));
    EXPECT_FALSE(Exists(programs_)) << "the program's Start-menu folder went with its shortcut";
    EXPECT_FALSE(Exists(desktopLink_));
    EXPECT_TRUE(Exists(otherLink_)) << "a shortcut nobody listed stays";
    EXPECT_TRUE(Exists(base_ + L"\\outside.txt"));
  }

  // base_ is the per-test root, and dir_ is the installation folder inside it. programs_ is the
  // Start-menu folder. The three link paths are the shortcuts SetUp creates.
  std::wstring base_, dir_, programs_, startLink_, desktopLink_, otherLink_;
  // Manifest entries: a trailing backslash marks a folder. Other entries are relative to dir_,
  // except the shortcuts, which are given as absolute UTF-8 paths.
  std::vector<std::string> items_;
  std::optional<Process> process_;
};

TEST_F(UninstTest, RemoveThroughTheWindowKeepsTheUsersFilesAndForeignEntries) {
  // A user file in the listed folder "saves\" keeps that folder from being removed. The message
  // box is then expected to report it, and the exit code to be 1.
  Write(dir_ + L"\\saves\\mine.sav", "the user's");
  items_.push_back("..\\outside.txt");
  items_.push_back(U8(base_) + "\\outside.txt");
  WriteManifest();
  const std::wstring key = Register(HKEY_LOCAL_MACHINE);
  // The same name under the user's root, but for another uninstaller: it stays.
  const std::wstring userKey = UninstallKey(HKEY_CURRENT_USER, true);
  SetValue(HKEY_CURRENT_USER, userKey, L"UninstallString", base_ + L"\\Other\\Uninst.exe");

  Process* started = Start(L"");
  ASSERT_NE(started, nullptr);
  Process& p = *started;
  // The window is found by its class.
  HWND window = WaitForWindow(p, kUninstallWindowClass, nullptr, 30000);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Text(window), L"Uninstall - " + W(kTitle));
  EXPECT_EQ(Text(Control(window, IDC_UN_HEADLINE1)), L"Uninstall");
  EXPECT_EQ(Text(Control(window, IDC_UN_HEADLINE2)), L"Remove program");
  EXPECT_EQ(Text(Control(window, IDC_UN_INFO)),
            L"This will remove the program " + W(kTitle) + L" from your computer");
  EXPECT_EQ(Text(Control(window, IDC_UN_CANCEL)), L"Cancel");
  EXPECT_FALSE(Visible(Control(window, IDC_UN_PROGRESS)));
  EXPECT_TRUE(Exists(dir_ + L"\\chess.exe")) << "nothing goes before Remove";

  Click(Control(window, IDC_UN_REMOVE));
  auto box = WaitForMessageBox(p, 30000);
  ASSERT_TRUE(box.has_value());
  // The text up to the first '\r' is the headline. The lines after it list what was left, here the
  // saves folder and the relative outside entry.
  EXPECT_EQ(box->text.substr(0, box->text.find(L'\r')),
            W(kTitle) + L" successfully removed from your computer");
  EXPECT_NE(box->text.find(dir_ + L"\\saves\r\n"), std::wstring::npos) << U8(box->text);
  EXPECT_NE(box->text.find(L"..\\outside.txt"), std::wstring::npos) << U8(box->text);
  // The progress bar, hidden before Remove, is expected to show once removal has started.
  EXPECT_TRUE(Visible(Control(window, IDC_UN_PROGRESS)));
  Answer(*box);
  DWORD code = 0;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 1u) << "not everything listed could go";

  ExpectInstalledItemsGone();
  EXPECT_TRUE(Exists(dir_ + L"\\saves\\mine.sav"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, userKey));
  ExpectUninstallerGone();
  EXPECT_TRUE(Exists(dir_)) << "the folder with the user's files stays";
}

// The window with the keyboard: Remove has the focus when it opens, Tab goes between the two
// buttons, Enter presses the focused one, Escape and Alt+F4 are Cancel.
TEST_F(UninstTest, KeysOfTheWindow) {
  WriteManifest();
  // Each case starts a fresh uninstaller on the same installation. The three cancelling cases
  // leave everything in place. The removing case must come last, since after it chess.exe and
  // Uninst.exe are gone.
  struct Press {
    const char* what;
    bool onCancel;  // the focus is moved to Cancel first
    std::vector<WORD> keys;
    bool removes;
  } presses[] = {
      {"Escape", false, {VK_ESCAPE}, false},
      {"Alt+F4", false, {VK_MENU, VK_F4}, false},
      {"Enter on Cancel", true, {VK_RETURN}, false},
      {"Enter", false, {VK_RETURN}, true},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(press.what);
    Process* p = Start(L"");
    ASSERT_NE(p, nullptr);
    HWND window = WaitForWindow(*p, kUninstallWindowClass, nullptr, 30000);
    ASSERT_NE(window, nullptr);
    HWND remove = Control(window, IDC_UN_REMOVE), cancel = Control(window, IDC_UN_CANCEL);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == remove; }, 10000));
    ASSERT_TRUE(BringToFront(window));
    // Both flags clear means focus rectangles and accelerator underlines are shown on the Remove
    // button.
    EXPECT_EQ(SendMessageW(remove, WM_QUERYUISTATE, 0, 0) & (UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    // Each key press is confirmed by waiting for the focus to move before the next is sent.
    PressKeys({VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == cancel; }, 5000));
    PressKeys({VK_SHIFT, VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == remove; }, 5000));
    if (press.onCancel) {
      PressKeys({VK_TAB});
      ASSERT_TRUE(WaitUntil([&] { return FocusOf(window) == cancel; }, 5000));
    }
    if (press.keys.size() == 1) {
      PressKeys({press.keys[0]});
    } else {
      // The two keys go in one call, as Alt+F4 needs.
      PressKeys({press.keys[0], press.keys[1]});
    }
    if (press.removes) {
      auto box = WaitForMessageBox(*p, 30000);
      ASSERT_TRUE(box.has_value());
      Answer(*box);
    }
    DWORD code = 0;
    ASSERT_TRUE(p->WaitExit(15000, &code));
    EXPECT_EQ(Exists(dir_ + L"\\chess.exe"), !press.removes);
    // Removal ends with code 0; cancelling ends with 1.
    EXPECT_EQ(code, press.removes ? 0u : 1u);
  }
  // Only the last case removed anything, so the installation is checked once, after the loop.
  ExpectInstalledItemsGone();
}

TEST_F(UninstTest, SilentRemovalLeavesNothingBehind) {
  WriteManifest();
  // Unlike the other tests, the entry is registered under the user's root here.
  const std::wstring key = Register(HKEY_CURRENT_USER);
  Process* p = Start(L"/S");
  ASSERT_NE(p, nullptr);
  const RunToEnd run = WatchUntilExit(*p, 30000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.code, 0u);
  // The shown list must be empty, meaning no window appeared during the /S run.
  EXPECT_TRUE(run.shown.empty()) << "a window showed: " << U8(*run.shown.begin());
  ExpectInstalledItemsGone();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
  ExpectUninstallerGone();
  // With no user files left in it, the installation folder itself is expected to go.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(dir_); }, 20000))
      << "the emptied installation folder goes with the uninstaller";
}

TEST_F(UninstTest, DamagedManifestRemovesNothing) {
  WriteManifest();
  const std::string bytes = ReadBytes(dir_ + L"\\uninst.xml");
  // Keeping only the first half of the bytes makes the manifest end early.
  Write(dir_ + L"\\uninst.xml", bytes.substr(0, bytes.size() / 2));  // cut off
  const std::wstring key = Register(HKEY_LOCAL_MACHINE);

  Process* p = Start(L"");
  ASSERT_NE(p, nullptr);
  auto box = WaitForMessageBox(*p, 30000);
  ASSERT_TRUE(box.has_value());
  EXPECT_NE(box->text.find(L"cannot be used: it ends early."), std::wstring::npos) << U8(box->text);
  EXPECT_NE(box->text.find(L"Nothing was removed."), std::wstring::npos);
  Answer(*box);
  DWORD code = 0;
  ASSERT_TRUE(p->WaitExit(15000, &code));
  EXPECT_EQ(code, 2u);
  // The pid is saved before the next Start replaces process_.
  const DWORD windowPid = p->pid();

  Process* silent = Start(L"/S");
  ASSERT_NE(silent, nullptr);
  ASSERT_TRUE(silent->WaitExit(30000, &code));
  EXPECT_EQ(code, 2u);
  // Neither run handed its removal to a copy of itself, which would delete it afterwards.
  EXPECT_FALSE(HelperCopyThere(windowPid));
  EXPECT_FALSE(HelperCopyThere(silent->pid()));
  // Nothing listed was removed, and the uninstaller itself stays too.
  for (const char* kept : {"chess.exe", "bin\\a.dll", "uninst.xml", "Uninst.exe"})
    EXPECT_TRUE(Exists(dir_ + L"\\" + W(kept))) << kept;
  EXPECT_TRUE(Exists(startLink_));
  EXPECT_TRUE(Exists(desktopLink_));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key));
}

}  // namespace
}  // namespace qm::gui
