// Programs that are installed already, under Wine: installing again into one folder, copies in
// two folders, two programs sharing a folder, two Setups at once, a drive too small for the
// uninstaller, names in other scripts, and what the main window says.
#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "uninstall/manifest.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

// The registry path of the uninstall entries, widened once for the Win32 calls below.
const std::wstring kUninstallKey = W(uninstall::kUninstallKey);

// The names of the uninstall entries under `root` that begin with `prefix`.
std::vector<std::wstring> EntriesOf(HKEY root, const std::wstring& prefix) {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  // A missing key yields an empty list.
  if (RegOpenKeyExW(root, kUninstallKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // Reset on each pass, because RegEnumKeyExW takes the buffer size in characters and writes
    // back the name's length.
    DWORD length = 256;
    // Enumeration ends at the first failure, which is ERROR_NO_MORE_ITEMS after the last subkey.
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    // rfind at position 0 is a starts-with test, so title_ also matches "title_ (2)" and "title_
    // Chess".
    if (std::wstring(name, length).rfind(prefix, 0) == 0) names.emplace_back(name, length);
  }
  RegCloseKey(key);
  // Sorted so tests can compare against a fixed vector: title_ comes before "title_ (2)".
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a string value only under HKEY_LOCAL_MACHINE; a missing entry or value, or one that is not
// REG_SZ, gives the text (none).
std::wstring EntryValue(const std::wstring& entry, const wchar_t* name) {
  wchar_t buf[1024] = L"";
  // RegGetValueW takes the buffer size in bytes, not characters.
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, (kUninstallKey + L"\\" + entry).c_str(), name, RRF_RT_REG_SZ,
                   nullptr, buf, &size) != ERROR_SUCCESS)
    return L"(none)";
  return buf;
}

// Adds a per-test program title, a second install folder, a log file on the disc and the desktop
// shortcut path. CleanUp runs both before and after each test, so shortcuts and uninstall entries
// left by a failed run do not disturb the next.
class InstalledTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    const std::wstring tag = W(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The title is "QM " plus the test name cut to 30 characters, so every entry and shortcut this
    // test makes starts with its own prefix.
    title_ = L"QM " + tag.substr(0, 30);
    // A second folder beside target_; CleanUp removes it, since InstallTest only removes target_.
    other_ = target_ + L"_b";
    log_ = disc_ + L"\\setup.log";
    desktopLink_ = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\" + title_ + L".lnk";
    CleanUp();
  }
  void TearDown() override {
    InstallTest::TearDown();
    CleanUp();
  }
  void CleanUp() {
    RemoveTree(other_);
    // The shortcuts of the test's programs.
    std::error_code ec;
    const std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(desktop), ec))
      if (e.path().filename().wstring().rfind(title_, 0) == 0) DeleteFileW(e.path().c_str());
    // Both hives are searched, and RegDeleteTreeW removes each matching entry together with its
    // subkeys.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      for (const std::wstring& name : EntriesOf(root, title_))
        RegDeleteTreeW(root, (kUninstallKey + L"\\" + name).c_str());
  }

  // The disc: one program per (title, package) with full uninstall and a desktop shortcut, and
  // the uninstaller template.
  void WriteDisc(const std::vector<std::pair<std::wstring, std::string>>& programs,
                 const std::string& sizeKB = "1") {
    std::string catalogue = "<TITLE>Installed Tests</TITLE>\r\n";
    for (size_t i = 0; i < programs.size(); ++i) {
      // Packages are named p0.zip, p1.zip and so on in order, so a test can swap one by rewriting
      // Data\p0.zip.
      const std::string file = "p" + std::to_string(i) + ".zip";
      WriteFile("Data\\" + file, programs[i].second);
      const std::string title = U8(programs[i].first);
      catalogue += "<PROGRAM>\r\n<NAME>" + title + "</NAME>\r\n<PGMNAME>" + file +
                   "</PGMNAME>\r\n<SIZE>" + sizeKB +
                   "</SIZE>\r\n<INSTALLPATH>C:\\QM nowhere</INSTALLPATH>\r\n"
                   "<SCRIPT>set uninstall: \"full\"\r\ncreate shortcut: \"{desktop}\\" +
                   title + "\" filename: \"{destdir}\\x.exe\"</SCRIPT>\r\n</PROGRAM>\r\n";
    }
    WriteFile("install.xml", catalogue);
    // ASSERT_TRUE in a void helper only returns from the helper, so callers wrap WriteDisc in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(CopyFileW(W(QM_UNINST_EXE).c_str(), (disc_ + L"\\uninst.ex_").c_str(), FALSE));
  }

  // Runs Setup.exe without windows; its exit code.
  DWORD RunSilent(const std::wstring& args) {
    // The log lives in the disc folder; Log() prints it whenever an exit code is not the expected
    // one.
    return RunWithoutWindows(args + L" /silent /log \"" + log_ + L"\"");
  }
  DWORD Install(const std::wstring& title, const std::wstring& folder) {
    return RunSilent(L"/install \"" + title + L"\" /dir \"" + folder + L"\"");
  }
  std::string Log() { return ReadBytes(log_); }

  // Runs an installed uninstaller with /S from the temporary folder; its exit code.
  DWORD Uninstall(const std::wstring& uninstaller) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Started with the temporary folder as its working directory, which lies outside the install
    // folder it removes.
    auto p = Process::Start(uninstaller, L"/S", temp);
    if (!p) {
      ADD_FAILURE() << "could not start " << U8(uninstaller);
      return 9999;
    }
    // 9999 is what is returned when the process does not report an exit code in time.
    DWORD code = 9999;
    EXPECT_TRUE(p->WaitExit(60000, &code));
    // Its file goes once it has ended.
    EXPECT_TRUE(WaitUntil([&] { return !Exists(uninstaller); }, 20000)) << U8(uninstaller);
    return code;
  }

  std::wstring title_, other_, log_, desktopLink_;
};

// Keeps only the relative names, so comparisons ignore order and contents.
std::set<std::wstring> Names(const std::vector<std::pair<std::wstring, std::string>>& files) {
  std::set<std::wstring> names;
  for (const auto& f : files) names.insert(f.first);
  return names;
}

TEST_F(InstalledTest, ThreeInstallationsIntoOneFolderLeaveOneUninstallerAndOneEntry) {
  ASSERT_NO_FATAL_FAILURE(
      WriteDisc({{title_, MakeZip({{"x.exe", "MZ"}, {"old.txt", "from the first"}})}}));
  ASSERT_EQ(Install(title_, target_), 0u) << Log();
  // The next versions no longer bring old.txt.
  WriteFile("Data\\p0.zip", MakeZip({{"x.exe", "MZ 2"}, {"docs/new.txt", "new"}}));
  ASSERT_EQ(Install(title_, target_), 0u) << Log();
  ASSERT_EQ(Install(title_, target_), 0u) << Log();

  // old.txt stays: a later installation into the same folder leaves files from the earlier package
  // that the new one lacks, and there is still one Uninst.exe and one uninst.xml.
  EXPECT_EQ(Names(FilesUnder(target_)),
            (std::set<std::wstring>{L"Uninst.exe", L"uninst.xml", L"x.exe", L"old.txt",
                                    L"docs\\new.txt"}));
  // Exactly one registry entry, named by the bare title without a number.
  EXPECT_EQ(EntriesOf(HKEY_LOCAL_MACHINE, title_), std::vector<std::wstring>{title_});
  EXPECT_EQ(EntryValue(title_, L"UninstallString"), L"\"" + target_ + L"\\Uninst.exe\"");
  // The manifest lists what the first installation made that is still there.
  const uninstall::ManifestRead read =
      uninstall::ParseManifest(ReadBytes(target_ + L"\\uninst.xml"));
  ASSERT_EQ(read.status, uninstall::ManifestRead::Ok) << read.problem;
  EXPECT_EQ(read.manifest.files, (std::vector<std::string>{U8(desktopLink_), "docs\\new.txt",
                                                           "docs\\", "x.exe", "old.txt"}));

  EXPECT_EQ(Uninstall(target_ + L"\\Uninst.exe"), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !Exists(target_); }, 20000)) << "everything went";
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_TRUE(EntriesOf(HKEY_LOCAL_MACHINE, title_).empty());
}

TEST_F(InstalledTest, TheMainWindowTellsWhereAndAReinstallKeepsTheFolder) {
  ASSERT_NO_FATAL_FAILURE(WriteDisc({{title_, MakeZip({{"x.exe", "MZ"}})}}));
  ASSERT_EQ(Install(title_, target_), 0u) << Log();

  // Opens the GUI on the same catalogue the silent installation used.
  ASSERT_TRUE(Open(ReadBytes(disc_ + L"\\install.xml"), 1));
  PressInstall(title_);
  EXPECT_EQ(Text(Control(main_, win32::IDC_MEMO_NOTE)), L"Installed in " + target_);
  EXPECT_EQ(AnswerBox(IDYES), title_ + L" is installed in " + target_ +
                                  L".\r\n\r\nYes: install it again into that folder\r\n"
                                  L"No: uninstall it\r\nCancel: leave it as it is");
  HWND dest = WaitShown(win32::kInstallWindowClass);
  ASSERT_TRUE(dest);
  // The field offers the existing installation's folder, not C:\QM nowhere from the catalogue.
  EXPECT_EQ(Field(dest, win32::IDC_INST_PATH), target_) << "not the catalogue's folder";
  Click(Control(dest, win32::IDC_INST_CANCEL));
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
}

TEST_F(InstalledTest, TwoCopiesInTwoFoldersEachUninstallOnlyTheirOwn) {
  ASSERT_NO_FATAL_FAILURE(WriteDisc({{title_, MakeZip({{"x.exe", "MZ"}})}}));
  ASSERT_EQ(Install(title_, target_), 0u) << Log();
  // The same title into a second folder: the first copy is kept and the log says so.
  ASSERT_EQ(Install(title_, other_), 0u) << Log();
  EXPECT_NE(Log().find("information: " + U8(title_) + " stays installed in " + U8(target_) +
                       " as well, with its own entry."),
            std::string::npos)
      << Log();

  // The second copy's entry gets the suffix (2), and its display name carries its folder.
  const std::wstring second = title_ + L" (2)";
  EXPECT_EQ(EntriesOf(HKEY_LOCAL_MACHINE, title_), (std::vector<std::wstring>{title_, second}));
  EXPECT_EQ(EntryValue(title_, L"InstallLocation"), target_);
  EXPECT_EQ(EntryValue(second, L"InstallLocation"), other_);
  EXPECT_EQ(EntryValue(second, L"DisplayName"), title_ + L" (" + other_ + L")");

  // The shortcut is the second copy's now: removing the first leaves it and the second.
  EXPECT_EQ(Uninstall(target_ + L"\\Uninst.exe"), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !Exists(target_); }, 20000));
  EXPECT_TRUE(Exists(desktopLink_));
  EXPECT_EQ(ReadBytes(other_ + L"\\x.exe"), "MZ");
  EXPECT_EQ(EntriesOf(HKEY_LOCAL_MACHINE, title_), std::vector<std::wstring>{second});

  EXPECT_EQ(Uninstall(other_ + L"\\Uninst.exe"), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !Exists(other_); }, 20000));
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_TRUE(EntriesOf(HKEY_LOCAL_MACHINE, title_).empty());
}

TEST_F(InstalledTest, TwoProgramsInOneFolderEachKeepTheirOwnUninstaller) {
  // Both titles start with title_, so EntriesOf and CleanUp find both.
  const std::wstring chess = title_ + L" Chess", go = title_ + L" Go";
  ASSERT_NO_FATAL_FAILURE(WriteDisc({{chess, MakeZip({{"chess.exe", "MZ"}, {"x.exe", "c"}})},
                                     {go, MakeZip({{"go.exe", "MZ"}, {"x.exe", "g"}})}}));
  ASSERT_EQ(Install(chess, target_), 0u) << Log();
  ASSERT_EQ(Install(go, target_), 0u) << Log();
  // Each program in the shared folder gets its own uninstaller and manifest; x.exe appears once
  // although both packages bring it.
  EXPECT_EQ(Names(FilesUnder(target_)),
            (std::set<std::wstring>{L"Uninst.exe", L"uninst.xml", L"Uninst2.exe", L"uninst2.xml",
                                    L"chess.exe", L"go.exe", L"x.exe"}));
  EXPECT_EQ(EntryValue(chess, L"UninstallString"), L"\"" + target_ + L"\\Uninst.exe\"");
  EXPECT_EQ(EntryValue(go, L"UninstallString"), L"\"" + target_ + L"\\Uninst2.exe\"");

  // The first goes; what the second installed (x.exe too) stays, and so does its uninstaller.
  EXPECT_EQ(Uninstall(target_ + L"\\Uninst.exe"), 0u);
  EXPECT_EQ(Names(FilesUnder(target_)),
            (std::set<std::wstring>{L"Uninst2.exe", L"uninst2.xml", L"go.exe", L"x.exe"}));
  EXPECT_EQ(EntriesOf(HKEY_LOCAL_MACHINE, title_), std::vector<std::wstring>{go});
  EXPECT_EQ(Uninstall(target_ + L"\\Uninst2.exe"), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !Exists(target_); }, 20000));
  EXPECT_TRUE(EntriesOf(HKEY_LOCAL_MACHINE, title_).empty());
}

TEST_F(InstalledTest, ASecondSetupInstallingIntoTheSameFolderIsRefused) {
  ASSERT_NO_FATAL_FAILURE(WriteDisc({{title_, MakeZip({{"x.exe", "MZ"}})}}));
  ASSERT_TRUE(Open(ReadBytes(disc_ + L"\\install.xml"), 1));
  PressInstall(title_);
  HWND dest = WaitShown(win32::kInstallWindowClass);
  ASSERT_TRUE(dest);
  Finish(dest, target_);
  // The first holds the folder until its installation has ended: its completion message is up.
  auto done = WaitForMessageBox(*setup_, 60000);
  ASSERT_TRUE(done.has_value());

  // A second Setup.exe started directly and silently while the first still holds the folder.
  auto second = Process::Start(
      disc_ + L"\\Setup.exe",
      L"/install \"" + title_ + L"\" /dir \"" + target_ + L"\" /silent /log \"" + log_ + L"\"",
      disc_);
  ASSERT_TRUE(second.has_value());
  DWORD code = 9999;
  ASSERT_TRUE(second->WaitExit(60000, &code));
  // The refused second Setup must exit with 2 and log that another installation is writing there.
  EXPECT_EQ(code, 2u) << Log();
  EXPECT_NE(
      Log().find("error: Another installation is writing into " + U8(target_) + " at this moment."),
      std::string::npos)
      << Log();

  // Answering the completion box releases the first Setup, which returns to its main window.
  Answer(*done);
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
  EXPECT_EQ(ReadBytes(target_ + L"\\x.exe"), "MZ");
  EXPECT_EQ(EntriesOf(HKEY_LOCAL_MACHINE, title_), std::vector<std::wstring>{title_});
}

TEST_F(InstalledTest, ADriveWithoutRoomForTheUninstallerIsRefusedBeforeAnythingIsWritten) {
  ULARGE_INTEGER free{}, total{};
  // 8u << 20 is 8 MiB: the test runs only when a drive T: exists and is at most that large.
  if (GetDriveTypeW(L"T:\\") == DRIVE_NO_ROOT_DIR ||
      !GetDiskFreeSpaceExW(L"T:\\", &free, &total, nullptr) || total.QuadPart > (8u << 20))
    GTEST_SKIP() << "no small drive T: in the test bed (mounting a tmpfs needs root)";
  const std::wstring folder = L"T:\\qm_installed";
  RemoveTree(folder);
  // The package fits the 2 MB drive; with the uninstaller beside it, it does not.
  const std::string package = MakeZip({{"x.exe", std::string(900000, 'x')}});
  ASSERT_NO_FATAL_FAILURE(WriteDisc({{title_, package}}, "880"));
  // A 1200000-byte uninstaller overwrites the copy that WriteDisc placed on the disc.
  WriteFile("uninst.ex_", std::string(1200000, 'u'));
  // Exit code 2 with no folder made: the space check counts the uninstaller together with the
  // package.
  EXPECT_EQ(Install(title_, folder), 2u) << Log();
  EXPECT_NE(Log().find("error: Not enough free disk space on target drive!"), std::string::npos)
      << Log();
  EXPECT_FALSE(Exists(folder));

  // A catalogue that understates the size gets past the check: the uninstaller that does not
  // fit is then not left behind cut short, under its name or another, and the installation is
  // undone with the folder it made.
  ASSERT_NO_FATAL_FAILURE(WriteDisc({{title_, package}}, "1"));
  WriteFile("uninst.ex_", std::string(1200000, 'u'));
  // Exit code 1 here: the failure occurs while installing and the installation is rolled back.
  EXPECT_EQ(Install(title_, folder), 1u) << Log();
  EXPECT_NE(Log().find("error: The uninstaller could not be copied to " + U8(folder) +
                       "\\Uninst.exe. The installation has been undone."),
            std::string::npos)
      << Log();
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(EntriesOf(HKEY_LOCAL_MACHINE, title_).empty());
  // The folder is not under target_, so TearDown would not remove it if an expectation above
  // failed.
  RemoveTree(folder);
}

TEST_F(InstalledTest, NamesInOtherScriptsAreListedAndRemoved) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const std::string russian = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB/x.txt";
  // Bit 11: the names are UTF-8.
  ASSERT_NO_FATAL_FAILURE(
      WriteDisc({{title_, MakeZip({{"x.exe", "MZ"}, {japanese, "j"}, {russian, "r"}}, 0x0800)}}));
  ASSERT_EQ(Install(title_, target_), 0u) << Log();
  // Reading the file through the name converted by W shows the entry name was decoded as UTF-8.
  EXPECT_EQ(ReadBytes(target_ + L"\\" + W(japanese)), "j");
  const std::string manifest = ReadBytes(target_ + L"\\uninst.xml");
  EXPECT_EQ(manifest.substr(0, 3), "\xEF\xBB\xBF");
  // The entry's "/" is written as "\" in the manifest's FILE element.
  EXPECT_NE(manifest.find("<FILE>\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\\x.txt</FILE>"),
            std::string::npos);

  EXPECT_EQ(Uninstall(target_ + L"\\Uninst.exe"), 0u);
  // On failure the message reports how many files remain.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(target_); }, 20000))
      << "left: " << FilesUnder(target_).size() << " files";
}

}  // namespace
}  // namespace qm::gui
