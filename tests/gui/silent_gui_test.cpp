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

// Three programs under Games: Chess has an install folder and a script asking for full uninstall
// support and a message; Huge declares a size that the failure cases expect to be refused with
// code 2; Other disc sits on disc 2, which these tests expect to end in code 1.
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

// Silent runs that write their log beside the disc, read back after each run.
class SilentTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    log_ = disc_ + L"\\setup.log";
  }
  // The return value is Setup's exit code, compared against the documented codes 0 to 6.
  DWORD Run(const std::wstring& args) { return RunWithoutWindows(args); }
  // Binary mode keeps the \r\n line ends the expectations use; a missing log reads as an empty
  // string.
  std::string Log() {
    std::ifstream in(std::filesystem::path(log_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::wstring log_;
};

TEST_F(SilentTest, InstallsAZipPackageWithItsUninstallSupport) {
  WriteFile("install.xml", kCatalogue);
  // The package order, bin/chess.exe then readme.txt, is the order the log lists the extracted
  // files in, with the slash turned into a backslash.
  WriteFile("Data\\chess.zip", MakeZip({{"bin/chess.exe", "MZ"}, {"readme.txt", "hi"}}));
  WriteFile("uninst.ex_", "uninstaller");
  DWORD code =
      Run(L"/install \"Games\\Chess\" /dir \"" + target_ + L"\" /silent /log \"" + log_ + L"\"");
  EXPECT_EQ(code, 0u);
  // After the header: the files, the script's message, the entry's values, the completion.
  const std::string log = Log();
  // Extraction lines come first, then the script's message, then the registry values of the
  // uninstall entry.
  const std::string files =
      "\r\nextracted: bin\\chess.exe\r\nextracted: readme.txt\r\ninformation: Have fun\r\n"
      "registry: ";
  EXPECT_NE(log.find(files), std::string::npos) << log;
  EXPECT_NE(log.find("\r\ninformation: Done extracting Chess !\r\ntime: "), std::string::npos)
      << log;
  // The time taken ends in " s" on the line before the result.
  EXPECT_TRUE(log.ends_with(" s\r\nresult: 0 installed\r\n")) << log;
  auto written = FilesUnder(target_);
  // Four files: the two from the package, Uninst.exe made from the disc's uninst.ex_, and the
  // manifest uninst.xml.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].first, L"Uninst.exe");
  EXPECT_EQ(written[1].first, L"bin\\chess.exe");
  EXPECT_EQ(written[2].first, L"readme.txt");
  EXPECT_EQ(written[3].first, L"uninst.xml");
  HKEY key = nullptr;
  const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Chess";
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  // Zeroed so a missing value compares as an empty string; bytes counts bytes, not characters.
  wchar_t value[MAX_PATH] = L"";
  DWORD bytes = sizeof value;
  RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                   &bytes);
  RegCloseKey(key);
  EXPECT_EQ(std::wstring(value), L"\"" + target_ + L"\\Uninst.exe\"");
  // The machine-wide entry is removed so later tests start without it.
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
  // Shared by the three runs; each overwrites the same log, so Log() after a run shows only that
  // run.
  const std::wstring logArg = L" /silent /log \"" + log_ + L"\"";

  EXPECT_EQ(Run(L"/install R /dir \"" + target_ + L"\\r\"" + logArg), 0u) << Log();
  auto files = FilesUnder(target_ + L"\\r");
  // The RAR sample holds two identical text files and one more file.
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
  // Nothing is left in the target, not even a partly written file.
  EXPECT_TRUE(FilesUnder(target_ + L"\\e").empty());
}

TEST_F(SilentTest, FailuresEndWithTheirCodes) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("Data\\chess.zip", MakeZip({{"a.txt", "a"}}));
  const std::wstring logArg = L" /silent /log \"" + log_ + L"\"";
  // Each case lists the arguments, the expected exit code and text that must appear in the log.
  struct {
    std::wstring args;
    DWORD code;
    const char* lastLines;
  } cases[] = {
      {L"/install Draughts", 3, "error: The catalogue has no program \"Draughts\".\r\ntime: "},
      {L"/install Huge /dir \"" + target_ + L"\"", 2, "result: 2 refused before extracting\r\n"},
      {L"/install \"Other disc\"", 1, "result: 1 an error ended the installation\r\n"},
      {L"/install Chess /speed 9", 5, "error: Unknown option /speed.\r\n"},
      // An option after one that takes a value is no value: no window waits for the user.
      {L"/install", 5, "error: The option /install needs a value.\r\n"},
      {L"/install Chess /dir", 5, "error: The option /dir needs a value.\r\n"},
      {L"/install Chess /password", 5, "error: The option /password needs a value.\r\n"},
      {L"/install Chess /log", 5, "error: The option /log needs a value.\r\n"},
      // Folders no uninstaller may run from.
      {L"/install Chess /dir C:\\", 2,
       "error: The folder C:\\ cannot be used: it is the root of a drive.\r\n"},
      {L"/install Chess /dir C:\\windows\\qm", 2,
       "error: The folder C:\\windows\\qm cannot be used: it is a folder of Windows itself.\r\n"},
      // A catalogue that is not there is not replaced by install.xml.
      {L"nothere.xml /install Chess", 4, "error: Unable to open nothere.xml!\r\n"},
  };
  for (const auto& c : cases) {
    // Deleted first so text left by the previous case cannot satisfy this one.
    DeleteFileW(log_.c_str());
    EXPECT_EQ(Run(c.args + logArg), c.code) << U8(c.args);
    const std::string log = Log();
    // The result line follows the time taken.
    EXPECT_NE(log.find(c.lastLines), std::string::npos) << U8(c.args) << ":\n" << log;
    // For code 5 this searches "\r\nresult: 5 ", a line of its own whose code is followed by its
    // wording.
    EXPECT_NE(log.find("\r\nresult: " + std::to_string(c.code) + " "), std::string::npos) << log;
  }
  // The refused Windows folder was not created before the refusal.
  EXPECT_FALSE(Exists(L"C:\\windows\\qm"));
  // A disc without any catalogue.
  DeleteFileW((disc_ + L"\\install.xml").c_str());
  DeleteFileW(log_.c_str());
  EXPECT_EQ(Run(L"nothere.xml /install Chess" + logArg), 4u);
  const std::string log = Log();
  EXPECT_NE(log.find("\r\nerror: Unable to open nothere.xml!\r\ntime: "), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nresult: 4 the catalogue could not be loaded\r\n"), std::string::npos)
      << log;
}

TEST_F(SilentTest, TheLogNeverOverwritesAFileThatIsNoLogAndMustBeWritable) {
  WriteFile("install.xml", kCatalogue);
  const std::string package = MakeZip({{"a.txt", "a"}});
  WriteFile("Data\\chess.zip", package);
  WriteFile("uninst.ex_", "uninstaller");
  // A first good run provides a manifest whose bytes must survive the bad runs below.
  ASSERT_EQ(Run(L"/install Chess /dir \"" + target_ + L"\" /silent /log \"" + log_ + L"\""), 0u);
  const std::string manifest = ReadBytes(target_ + L"\\uninst.xml");
  ASSERT_FALSE(manifest.empty());
  // Bad log targets: the package, the manifest, a folder, a drive that does not exist and a folder
  // that does not exist; each must end with code 5 before anything is installed.
  for (const std::wstring& bad :
       {disc_ + L"\\Data\\chess.zip", target_ + L"\\uninst.xml", disc_ + L"\\Data",
        std::wstring(L"Q:\\nowhere\\setup.log"), disc_ + L"\\missing\\setup.log"}) {
    EXPECT_EQ(Run(L"/install Chess /dir \"" + target_ + L"\\again\" /silent /log \"" + bad + L"\""),
              5u)
        << U8(bad);
    EXPECT_FALSE(Exists(target_ + L"\\again")) << "nothing is installed: " << U8(bad);
  }
  // Neither existing file was overwritten by a log.
  EXPECT_EQ(ReadBytes(disc_ + L"\\Data\\chess.zip"), package);
  EXPECT_EQ(ReadBytes(target_ + L"\\uninst.xml"), manifest);
  // A log of an earlier run is replaced.
  EXPECT_EQ(Run(L"/install Chess /dir \"" + target_ + L"\" /silent /log \"" + log_ + L"\""), 0u);
  const std::string log = Log();
  // The header lines are checked in order and must begin exactly 19 bytes into the file.
  EXPECT_TRUE(log.find(" Quillmarsh 2.3.1 Setup log\r\ncatalogue: " + U8(disc_) +
                       "\\install.xml\r\nprogram: Games\\Chess\r\nfolder: " + U8(target_) +
                       "\r\n") == 19)
      << log;
  EXPECT_NE(log.find("\r\nuninstall: uninstaller " + U8(target_) + "\\Uninst.exe, manifest "),
            std::string::npos)
      << log;
  // A log named like a file of the package: the installed file stays as the package has it.
  const std::wstring fresh = target_ + L"\\fresh";
  // An empty folder in which the log is named a.txt, the same name as the package's only file.
  ASSERT_TRUE(CreateDirectoryW(fresh.c_str(), nullptr));
  EXPECT_EQ(Run(L"/install Chess /dir \"" + fresh + L"\" /silent /log \"" + fresh + L"\\a.txt\""),
            0u);
  // The installed file keeps the package's content "a", not the log's.
  EXPECT_EQ(ReadBytes(fresh + L"\\a.txt"), "a");
  // Chess was installed more than once here, so both uninstall entry names are removed.
  for (const wchar_t* entry : {L"Chess", L"Chess (2)"})
    RegDeleteKeyW(
        HKEY_LOCAL_MACHINE,
        (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::wstring(entry))
            .c_str());
}

TEST_F(SilentTest, HelpGoesToTheRedirectedOutput) {
  const std::wstring out = disc_ + L"\\help.txt";
  // Inheritable, so Setup writes its help into this file through its standard handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = file;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const std::wstring exe = disc_ + L"\\Setup.exe";
  std::wstring cmd = L"\"" + exe + L"\" /?";
  ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             disc_.c_str(), &si, &pi));
  // The parent's copy is closed once Setup holds its own, so only Setup keeps the file open.
  CloseHandle(file);
  CloseHandle(pi.hThread);
  // A message box waiting for a user would keep Setup alive past the 60-second limit.
  const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  // Stays 9999 if GetExitCodeProcess fails, so it cannot pass as 0.
  DWORD code = 9999;
  GetExitCodeProcess(pi.hProcess, &code);
  // A Setup that did not end is killed before its handle is closed.
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(ended) << "Setup.exe waits (a box?)";
  EXPECT_EQ(code, 0u);
  const std::string help = ReadBytes(out);
  // Every option is listed with its argument form.
  for (const char* option : {"/install \"PROGRAM\"", "/dir \"FOLDER\"", "/password TEXT",
                             "/catalogue-password TEXT", "/silent", "/log FILE", "/? or /help"})
    EXPECT_NE(help.find(option), std::string::npos) << option << " in\n" << help;
  // Every exit code from 0 to 6 is listed with the start of its meaning.
  for (const char* code :
       {"  0  installed", "  1  an error", "  2  refused", "  3  no such", "  4  the catalogue",
        "  5  the command line", "  6  the user cancelled"})
    EXPECT_NE(help.find(code), std::string::npos) << code << " in\n" << help;
}

TEST_F(SilentTest, WithoutSilentTheExitCodesHoldToo) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("Data\\chess.zip", MakeZip({{"a.txt", "a"}}));
  // A usage error: a box, and no window waits.
  ASSERT_NE(StartSetup(L"/install Chess /dir /password x"), nullptr);
  // rfind with position 0 returning 0 means the box text starts with the message.
  EXPECT_EQ(ExpectFailure().rfind(L"The option /dir needs a value.", 0), 0u);
  DWORD code = 9999;
  ASSERT_TRUE(setup_->WaitExit(10000, &code));
  EXPECT_EQ(code, 5u);

  // No such program: said in a box; Setup stays open, and ends with its code.
  ASSERT_TRUE(StartMain(L"/install Draughts"));
  EXPECT_EQ(AnswerBox(), L"The catalogue has no program \"Draughts\".");
  // Setup stays open after the box and exits with code 3 only once its main window is closed.
  HWND main = FindWindowOf(setup_->pid(), win32::kMainWindowClass);
  Close(main);
  ASSERT_TRUE(setup_->WaitExit(30000, &code));
  EXPECT_EQ(code, 3u);

  // The user cancels in the destination window.
  ASSERT_NE(StartSetup(L"/install Chess /dir \"" + target_ + L"\""), nullptr);
  // Cancel in the destination window returns to the main window, and closing that ends with code
  // 6.
  HWND dest = WaitShown(L"TfrmInstall");
  ASSERT_TRUE(dest);
  Click(Control(dest, win32::IDC_INST_CANCEL));
  main = WaitShown(win32::kMainWindowClass);
  ASSERT_TRUE(main);
  Close(main);
  ASSERT_TRUE(setup_->WaitExit(30000, &code));
  EXPECT_EQ(code, 6u);
}

TEST_F(SilentTest, WithoutSilentTheProgramsDestinationWindowOpensWithTheFolder) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("Data\\chess.zip", MakeZip({{"a.txt", "a"}}));
  ASSERT_NE(StartSetup(L"/install Chess /dir \"" + target_ + L"\""), nullptr);
  HWND dest = WaitShown(L"TfrmInstall");
  ASSERT_TRUE(dest);
  EXPECT_EQ(Text(dest), L"Setup - Chess");
  // The folder given with /dir is already in the destination window's path field.
  EXPECT_EQ(Field(dest, win32::IDC_INST_PATH), target_);
}

}  // namespace
}  // namespace qm::gui
