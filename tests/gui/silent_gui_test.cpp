// Setup.exe installing one program from the command line under Wine: with /silent no window,
// a log and an exit code; without it the program's destination window.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "install_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

const char* kCatalogue =
    "<CATEGORY>\r\n<NAME>Games</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Chess</NAME>\r\n<PGMNAME>chess.zip</PGMNAME>\r\n<SIZE>10</SIZE>\r\n"
    "<INSTALLPATH>C:\\Chess</INSTALLPATH>\r\n<SCRIPT>set uninstall: \"full\"\r\n"
    "show message: \"Have fun\"</SCRIPT>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Huge</NAME>\r\n<PGMNAME>chess.zip</PGMNAME>\r\n"
    "<SIZE>999999999999</SIZE>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Other disc</NAME>\r\n<PGMNAME>elsewhere.zip</PGMNAME>\r\n"
    "<CDNO>2</CDNO>\r\n</PROGRAM>\r\n"
    "</CATEGORY>\r\n";

class SilentTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    log_ = disc_ + L"\\setup.log";
  }
  // Runs Setup.exe with the arguments; its exit code, and no window may appear meanwhile.
  DWORD Run(const std::wstring& args) {
    Process* p = StartSetup(args);
    if (!p) return 9999;
    const RunToEnd run = WatchUntilExit(*p, 120000);
    EXPECT_TRUE(run.ended) << "Setup.exe did not end";
    for (const wchar_t* cls : {win32::kMainWindowClass, win32::kInstallWindowClass, L"#32770"})
      EXPECT_FALSE(run.existed.count(cls)) << "a window appeared: " << U8(cls);
    return run.ended ? run.code : 9999;
  }
  std::string Log() {
    std::ifstream in(std::filesystem::path(log_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::wstring log_;
};

TEST_F(SilentTest, InstallsAZipPackageWithItsUninstallSupport) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("Data\\chess.zip", MakeZip({{"bin/chess.exe", "MZ"}, {"readme.txt", "hi"}}));
  WriteFile("uninst.ex_", "uninstaller");
  DWORD code =
      Run(L"/install \"Games\\Chess\" /dir \"" + target_ + L"\" /silent /log \"" + log_ + L"\"");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Log(),
            "extracted: bin\\chess.exe\r\nextracted: readme.txt\r\ninformation: Have fun\r\n"
            "information: Done extracting Chess !\r\nresult: 0 installed\r\n");
  auto files = FilesUnder(target_);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].first, L"Uninst.exe");
  EXPECT_EQ(files[1].first, L"bin\\chess.exe");
  EXPECT_EQ(files[2].first, L"readme.txt");
  EXPECT_EQ(files[3].first, L"uninst.xml");
  HKEY key = nullptr;
  const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Chess";
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  wchar_t value[MAX_PATH] = L"";
  DWORD bytes = sizeof value;
  RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                   &bytes);
  RegCloseKey(key);
  EXPECT_EQ(std::wstring(value), target_ + L"\\Uninst.exe");
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

TEST_F(SilentTest, InstallsRarAndAcePackagesAndRefusesAWrongPassword) {
  QM_REQUIRE_SAMPLES();
  const std::string rar = Sample("rar/rar_windows.rar"), ace = Sample("ace/v1/onefile.ace"),
                    encrypted = Sample("rar/rar_encryption_data.rar");
  WriteFile("install.xml",
            "<PROGRAM>\r\n<NAME>R</NAME>\r\n<PGMNAME>r.rar</PGMNAME>\r\n</PROGRAM>\r\n"
            "<PROGRAM>\r\n<NAME>A</NAME>\r\n<PGMNAME>a.ace</PGMNAME>\r\n</PROGRAM>\r\n"
            "<PROGRAM>\r\n<NAME>E</NAME>\r\n<PGMNAME>e.rar</PGMNAME>\r\n</PROGRAM>\r\n");
  WriteFile("Data\\r.rar", rar);
  WriteFile("Data\\a.ace", ace);
  WriteFile("Data\\e.rar", encrypted);
  const std::wstring logArg = L" /silent /log \"" + log_ + L"\"";

  EXPECT_EQ(Run(L"/install R /dir \"" + target_ + L"\\r\"" + logArg), 0u) << Log();
  auto files = FilesUnder(target_ + L"\\r");
  ASSERT_EQ(files.size(), 3u);
  // The samples' own list.
  EXPECT_EQ(files[0].first, L"test.txt");
  EXPECT_EQ(Md5Hex(files[0].second), "22bdcca706d19e6d73da148dc2d65c31");
  EXPECT_EQ(files[1].first, L"testdir\\test.txt");
  EXPECT_EQ(Md5Hex(files[1].second), "22bdcca706d19e6d73da148dc2d65c31");
  EXPECT_EQ(Md5Hex(files[2].second), "6d5be1550717cd653aeda9e0773fbe64");
  EXPECT_NE(Log().find("extracted: testdir\\test.txt\r\n"), std::string::npos) << Log();

  EXPECT_EQ(Run(L"/install A /dir \"" + target_ + L"\\a\"" + logArg), 0u);
  files = FilesUnder(target_ + L"\\a");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, L"CHANGES.LOG");
  EXPECT_EQ(Md5Hex(files[0].second), "ba6fdcc7376a3d91074b2b798142546c");

  // A wrong password ends the installation and leaves no file half-written.
  EXPECT_EQ(Run(L"/install E /password wrong /dir \"" + target_ + L"\\e\"" + logArg), 1u);
  EXPECT_NE(Log().find("error: Wrong password for e.rar"), std::string::npos) << Log();
  EXPECT_TRUE(FilesUnder(target_ + L"\\e").empty());
}

TEST_F(SilentTest, FailuresEndWithTheirCodes) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("Data\\chess.zip", MakeZip({{"a.txt", "a"}}));
  const std::wstring logArg = L" /silent /log \"" + log_ + L"\"";
  struct {
    std::wstring args;
    DWORD code;
    const char* lastLines;
  } cases[] = {
      {L"/install Draughts", 3,
       "error: The catalogue has no program \"Draughts\".\r\nresult: 3 no such program in the "
       "catalogue\r\n"},
      {L"/install Huge /dir \"" + target_ + L"\"", 2, "result: 2 refused before extracting\r\n"},
      {L"/install \"Other disc\"", 1, "result: 1 an error ended the installation\r\n"},
      {L"/install Chess /speed 9", 5, "error: Unknown option /speed.\r\nresult: 5 usage error\r\n"},
  };
  for (const auto& c : cases) {
    DeleteFileW(log_.c_str());
    EXPECT_EQ(Run(c.args + logArg), c.code) << U8(c.args);
    const std::string log = Log();
    const std::string tail = c.lastLines;
    EXPECT_TRUE(log.size() >= tail.size() &&
                log.compare(log.size() - tail.size(), tail.size(), tail) == 0)
        << U8(c.args) << ":\n"
        << log;
  }
  // A disc without any catalogue.
  DeleteFileW((disc_ + L"\\install.xml").c_str());
  DeleteFileW(log_.c_str());
  EXPECT_EQ(Run(L"nothere.xml /install Chess" + logArg), 4u);
  EXPECT_EQ(
      Log(),
      "error: Unable to open nothere.xml!\r\nresult: 4 the catalogue could not be loaded\r\n");
}

TEST_F(SilentTest, WithoutSilentTheProgramsDestinationWindowOpensWithTheFolder) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("Data\\chess.zip", MakeZip({{"a.txt", "a"}}));
  ASSERT_NE(StartSetup(L"/install Chess /dir \"" + target_ + L"\""), nullptr);
  HWND dest = WaitShown(L"TfrmInstall");
  ASSERT_TRUE(dest);
  EXPECT_EQ(Text(dest), L"Setup - Chess");
  EXPECT_EQ(Field(dest, win32::IDC_INST_PATH), target_);
}

}  // namespace
}  // namespace qm::gui
