/*
 * Tests the command-line parser, the lookup of a program by caption or path, the install log, and
 * unattended installs over the fake platform. Parser tests feed argument lists and compare the
 * parsed fields or the error text. The Unattended fixture loads a catalogue, gives it a scripted
 * fake RAR reader and calls RunUnattended with a request built from FindProgram. Each test then
 * checks the exit code, the reader's calls, the fake file system and registry, and the log lines.
 * Nothing is expected to reach a message box.
 */
#include "install/unattended.h"

#include <gtest/gtest.h>

#include "install/command_line.h"
#include "uninstall/manifest.h"
#include "unit/install/fake_engines.h"
#include "unit/install/install_fixture.h"

namespace qm::install {
namespace {

// Option names match in any case, and the arguments before the first option form the catalogue
// name. The password stays unset when not given.
TEST(CommandLine, OptionsAndTheirErrors) {
  CommandLine c = ParseCommandLine(
      {"My", "Disc.xml", "/INSTALL", "Games\\Chess", "/dir", "D:\\Games", "/Silent", "/log", "x"});
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.catalogueArgs, (std::vector<std::string>{"My", "Disc.xml"}));
  EXPECT_EQ(c.program, "Games\\Chess");
  EXPECT_EQ(c.folder, "D:\\Games");
  EXPECT_TRUE(c.silent);
  EXPECT_EQ(c.logFile, "x");
  EXPECT_FALSE(c.password);

  struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"/install"}, "The option /install needs a value."},
      {{"/install", "A", "/speed", "9"}, "Unknown option /speed."},
      {{"/install", "A", "stray"},
       "Unexpected argument \"stray\": the catalogue comes before the options."},
      {{"/silent"},
       "The options /dir, /password, /silent and /log need /install with a program's name."},
      // An option is never the value of the option before it.
      {{"/install", "/silent"}, "The option /install needs a value."},
      {{"/install", "A", "/dir", "/silent"}, "The option /dir needs a value."},
      {{"/install", "A", "/password", "/LOG", "x"}, "The option /password needs a value."},
      {{"/install", "A", "/log", "/?"}, "The option /log needs a value."},
  };
  // Each bad list gives exactly one error text. Options that need /install say so, a plain
  // argument after the options is called stray, and an unknown option is named.
  for (const auto& b : bad) EXPECT_EQ(ParseCommandLine(b.args).error, b.error);
  // After a problem the rest is still read: /silent and /log say how it is reported.
  CommandLine late = ParseCommandLine({"/install", "A", "/speed", "/silent", "/log", "x.log"});
  // Only the first problem becomes the error, yet /silent and /log after it are still applied.
  EXPECT_EQ(late.error, "Unknown option /speed.");
  EXPECT_TRUE(late.silent);
  EXPECT_EQ(late.logFile, "x.log");
  // Without options the arguments name the catalogue, as always.
  EXPECT_EQ(ParseCommandLine({"a.xml"}).catalogueArgs, std::vector<std::string>{"a.xml"});
  // CatalogueArgument joins the catalogue words with single spaces, giving "My Disc.xml".
  EXPECT_EQ(CatalogueArgument(ParseCommandLine({"My", "Disc.xml", "/install", "A"})),
            "My Disc.xml");
  // A value that only looks like an option is a value.
  EXPECT_EQ(ParseCommandLine({"/install", "A", "/password", "/x1"}).password, "/x1");
  // Both spellings of the help option, in any case, set help without an error.
  for (const char* help : {"/?", "/HELP"}) {
    CommandLine c = ParseCommandLine({help});
    EXPECT_TRUE(c.help) << help;
    EXPECT_EQ(c.error, "") << help;
  }
}

TEST(CommandLine, TheHelpNamesEveryOptionAndExitCode) {
  const std::string help = CommandLineHelp();
  for (const char* option :
       {"/install", "/dir", "/password", "/catalogue-password", "/silent", "/log", "/?", "/help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // Each exit code 0 to 6 must start a line, indented by two spaces and followed by two.
  for (int code = 0; code <= 6; ++code)
    EXPECT_NE(help.find("\r\n  " + std::to_string(code) + "  "), std::string::npos) << code;
  // Every line ending in CRLF must be at most 80 characters; text after the last CRLF is not
  // checked.
  size_t start = 0;
  for (size_t end; (end = help.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
}

TEST(CommandLine, ProgramsByCaptionOrPath) {
  catalogue::Catalogue cat = catalogue::Load(
      "<CATEGORY>\n<NAME>Games</NAME>\n<PROGRAM>\n<NAME>Chess</NAME>\n</PROGRAM>\n</CATEGORY>\n"
      "<CATEGORY>\n<NAME>Old</NAME>\n<PROGRAM>\n<NAME>Chess</NAME>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>Go</NAME>\n</PROGRAM>\n</CATEGORY>\n");
  // Nodes count categories and programs in catalogue order: Games 0, its Chess 1, Old 2, Old's
  // Chess 3, Go 4.
  EXPECT_EQ(FindProgram(cat, "Go").node, 4);
  EXPECT_EQ(FindProgram(cat, "Old\\Chess").node, 3);
  // A caption shared by two programs is refused, and the error lists each one's category path.
  EXPECT_EQ(FindProgram(cat, "Chess").error,
            "Several programs are called \"Chess\"; name one by its path:\r\nGames\\Chess\r\n"
            "Old\\Chess");
  // A category's name is not a program.
  EXPECT_EQ(FindProgram(cat, "Games").error, "The catalogue has no program \"Games\".");
  // An unknown name yields node -1.
  EXPECT_EQ(FindProgram(cat, "Draughts").node, -1);
}

// An unattended run over the fake platform.
struct Unattended : testing::InstallFixture {
  // Every unattended run here reads its package with the RAR kind of fake reader, scripted through
  // rar.
  explicit Unattended(const std::string& catalogueText) : InstallFixture(catalogueText) {
    readers.rar = std::make_unique<testing::FakeReader>(engines::PackageKind::kRar, rar);
  }
  int Run(const std::string& program, std::optional<std::string> folder = std::nullopt,
          std::optional<std::string> password = std::nullopt) {
    // An unknown program therefore reaches RunUnattended as node -1.
    UnattendedRequest r{FindProgram(cat, program).node, folder, password};
    return RunUnattended(cat, session, os.services(), state, readers, r, log);
  }
  testing::FakePackageScript rar;
  InstallLog log;
};

// Chess needs SIZE 2048, which the free-space test reports as 2 MB. Viewer's file is no package,
// and Two lies on disc 2.
const char* kDisc = R"(<PROGRAM>
<NAME>Chess</NAME>
<PGMNAME>chess.rar</PGMNAME>
<SIZE>2048</SIZE>
<INSTALLPATH>{pf}\Chess</INSTALLPATH>
<SCRIPT>show message: "Enjoy"</SCRIPT>
</PROGRAM>
<PROGRAM>
<NAME>Viewer</NAME>
<PGMNAME>view.exe</PGMNAME>
</PROGRAM>
<PROGRAM>
<NAME>Two</NAME>
<PGMNAME>two.rar</PGMNAME>
<CDNO>2</CDNO>
</PROGRAM>
)";

// {pf} becomes C:\Program Files, and calls[2] is the extraction. The log lists each extracted
// entry in backslash form, then the script's message and the completion text.
TEST(UnattendedInstall, InstallsIntoTheEntrysFolderAndLogsEveryStep) {
  Unattended u(kDisc);
  u.os.files["D:\\Data\\chess.rar"] = "Rar!";
  u.rar.entries = {{"bin/chess.exe", 10}, {"readme.txt", 5}};
  EXPECT_EQ(u.Run("Chess"), kExitInstalled);
  EXPECT_EQ(u.rar.calls[2], "extract to C:\\Program Files\\Chess");
  EXPECT_EQ(u.log.Lines(), (std::vector<std::string>{"extracted: bin\\chess.exe",
                                                     "extracted: readme.txt", "information: Enjoy",
                                                     "information: Done extracting Chess !"}));
  EXPECT_TRUE(u.os.boxes.empty());  // nothing reached a box
}

// The link bin/data to ../data is not made. Its warning follows the link's own extracted line and
// is appended after two spaces to the completion text.
TEST(UnattendedInstall, ALinkLeftOutIsAWarningInTheLogAndTheCompletionMessage) {
  Unattended u(kDisc);
  u.os.files["D:\\Data\\chess.rar"] = "Rar!";
  u.rar.entries = {{"data", 0, {}, true},
                   {"bin/data", 0, {}, false, "../data", "no symbolic link can be made here"},
                   {"readme.txt", 5}};
  EXPECT_EQ(u.Run("Chess"), kExitInstalled);
  const std::string warning =
      "The link bin\\data to ..\\data was left out: no symbolic link can be made here.";
  EXPECT_EQ(u.log.Lines(), (std::vector<std::string>{
                               "extracted: data", "extracted: bin\\data", "warning: " + warning,
                               "extracted: readme.txt", "information: Enjoy",
                               "information: Done extracting Chess !  " + warning}));
}

// The command line's folder replaces {pf}\Chess, and its password is passed to the reader's open
// call.
TEST(UnattendedInstall, TheCommandLineFolderAndPasswordWin) {
  Unattended u(kDisc);
  u.os.files["D:\\Data\\chess.rar"] = "Rar!";
  u.rar.entries = {{"a", 1}};
  EXPECT_EQ(u.Run("Chess", "C:\\Games\\Chess", "pw"), kExitInstalled);
  EXPECT_EQ(u.rar.calls[0], "open D:\\Data\\chess.rar password pw");
  EXPECT_EQ(u.rar.calls[2], "extract to C:\\Games\\Chess");
}

TEST(UnattendedInstall, FailuresAndTheirCodes) {
  {
    Unattended u(kDisc);
    u.os.files["D:\\Data\\chess.rar"] = "Rar!";
    // 1 MB free against 2048 KB needed is refused before extraction, and the log gives both sizes
    // in MB.
    u.os.freeBytes["C:\\"] = 1024 * 1024;  // 1 MB free, 2 MB needed
    EXPECT_EQ(u.Run("Chess"), kExitRefused);
    EXPECT_EQ(u.log.Lines().back(), "error: " + u.cat.LanguageTexts.DISKFREELOW +
                                        "  Space requested: 2 MB Space available: 1 MB");
  }
  {
    Unattended u(kDisc);
    u.os.files["D:\\Data\\chess.rar"] = "Rar!";
    u.rar.entries = {{"a", 1}};
    u.rar.failures["a"] = testing::Failed(engines::Failure::kWrongPassword);
    // A wrong password during extraction fails the run, and the log says the installation has been
    // undone.
    EXPECT_EQ(u.Run("Chess"), kExitFailed);
    EXPECT_EQ(u.log.Lines().back(),
              "error: Wrong password for chess.rar The installation has been undone.");
  }
  {
    // Another disc cannot be asked for.
    Unattended u(kDisc);
    EXPECT_EQ(u.Run("Two"), kExitFailed);
    EXPECT_EQ(u.log.Lines().front(),
              "error: The program's file is not on this disc (Insert disc: 2).");
  }
  {
    // A file that is no package is started.
    Unattended u(kDisc);
    u.os.files["D:\\Data\\view.exe"] = "MZ";
    // A file that is no package is launched once, and this still counts as installed.
    EXPECT_EQ(u.Run("Viewer"), kExitInstalled);
    ASSERT_EQ(u.os.launches.size(), 1u);
    EXPECT_EQ(u.os.launches[0].file, "view.exe");
  }
}

// A drive root and a folder under the Windows folder are refused before the reader is called. Only
// the start of the reason is checked.
TEST(UnattendedInstall, AFolderNoProgramMayGoIntoIsRefusedBeforeAnythingHappens) {
  for (const char* folder : {"C:\\", "C:\\Windows\\Chess"}) {
    Unattended u(kDisc);
    u.os.windowsDir = "C:\\Windows";
    u.os.files["D:\\Data\\chess.rar"] = "Rar!";
    EXPECT_EQ(u.Run("Chess", folder), kExitRefused) << folder;
    EXPECT_TRUE(u.rar.calls.empty()) << folder;
    ASSERT_FALSE(u.log.Lines().empty());
    EXPECT_EQ(u.log.Lines().back().rfind(
                  "error: The folder " + std::string(folder) + " cannot be used: it is ", 0),
              0u)
        << u.log.Lines().back();
  }
}

const char* kFullUninstall = R"(<TITLE>My Disc</TITLE>
<PROGRAM>
<NAME>Chess</NAME>
<PGMNAME>chess.rar</PGMNAME>
<SIZE>10</SIZE>
<INSTALLPATH>{pf}\Chess</INSTALLPATH>
<SCRIPT>set uninstall: "full"
create shortcut: "{desktop}\Chess" filename: "{destdir}\chess.exe"
create registrystring: "hkcu\Software\Chess" key: "Path" value: "{destdir}"</SCRIPT>
</PROGRAM>
)";

TEST(UnattendedInstall, TheLogListsShortcutsRegistryValuesAndTheUninstallEntry) {
  Unattended u(kFullUninstall);
  u.os.files["D:\\Data\\chess.rar"] = "Rar!";
  u.os.files["D:\\uninst.ex_"] = "uninstaller";
  u.os.dirs.insert("C:\\Program Files\\Chess");
  u.os.SetValue(platform::RegRoot::CurrentUser,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop",
                "C:\\Users\\me\\Desktop");
  u.rar.entries = {{"chess.exe", 10}};
  // Extracted files land in the fake file system, so chess.exe exists when the shortcut is made.
  u.rar.writeTo = &u.os;  // the shortcut's target
  EXPECT_EQ(u.Run("Chess"), kExitInstalled);
  const std::vector<std::string>& lines = u.log.Lines();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(
      has("shortcut: C:\\Users\\me\\Desktop\\Chess.lnk -> C:\\Program Files\\Chess\\chess.exe"));
  EXPECT_TRUE(has("registry: HKCU\\Software\\Chess\\Path = C:\\Program Files\\Chess"));
  const std::string entry = std::string("HKLM\\") + uninstall::kUninstallKey + "\\Chess";
  EXPECT_TRUE(
      has("registry: " + entry + "\\UninstallString = \"C:\\Program Files\\Chess\\Uninst.exe\""));
  EXPECT_TRUE(
      has("uninstall: uninstaller C:\\Program Files\\Chess\\Uninst.exe, manifest "
          "C:\\Program Files\\Chess\\uninst.xml, entry " +
          entry));

  // Again, without /dir: the program goes into the folder it is installed in, not the proposed.
  Unattended again(kFullUninstall);
  // The copy keeps the first run's files, folders and registry values. The uninstall entry is then
  // pointed at C:\Elsewhere, where an uninstaller exists.
  again.os = u.os;
  again.os.files["C:\\Elsewhere\\Uninst.exe"] = "x";
  again.os.dirs.insert("C:\\Elsewhere");
  again.os.SetValue(platform::RegRoot::LocalMachine,
                    std::string(uninstall::kUninstallKey) + "\\Chess", "InstallLocation",
                    "C:\\Elsewhere");
  again.os.SetValue(platform::RegRoot::LocalMachine,
                    std::string(uninstall::kUninstallKey) + "\\Chess", "UninstallString",
                    "\"C:\\Elsewhere\\Uninst.exe\"");
  again.rar.entries = {{"chess.exe", 10}};
  EXPECT_EQ(again.Run("Chess"), kExitInstalled);
  // Without /dir, the folder recorded in the uninstall entry replaces {pf}\Chess, and the log's
  // first line says so.
  EXPECT_EQ(again.rar.calls[2], "extract to C:\\Elsewhere");
  EXPECT_EQ(
      again.log.Lines().front(),
      "information: Chess is installed in C:\\Elsewhere: it is installed again into that folder.");
}

// The header holds the given time, the product name and version, then the catalogue, program and
// folder. A CRLF inside an entry becomes a space, the time is rounded to one decimal (1.34 gives
// 1.3), and the result line gives the exit code with its text.
TEST(UnattendedInstall, TheLogBeginsWithWhenWhatAndWhereAndEndsWithTheResult) {
  InstallLog log("2024-01-31 09:05:00");
  log.SetCatalogue("D:\\install.xml");
  log.SetProgram("Games\\Chess");
  log.SetFolder("C:\\Chess");
  log.Add("error", "two\r\nlines");
  log.Result(kExitNoProgram, 1.34);
  EXPECT_EQ(log.Text(),
            "2024-01-31 09:05:00 Quillmarsh 2.3.1 Setup log\r\ncatalogue: D:\\install.xml\r\n"
            "program: Games\\Chess\r\nfolder: C:\\Chess\r\nerror: two lines\r\ntime: 1.3 s\r\n"
            "result: 3 no such program in the catalogue\r\n");
  // Only such a log (or an empty file) is ever replaced by a new one.
  EXPECT_TRUE(IsInstallLog(log.Text()));
  EXPECT_TRUE(IsInstallLog(log.FirstLine()));
  EXPECT_TRUE(IsInstallLog(""));
  // A first line with another title, or with text before the time, is not taken for a log.
  for (const char* other :
       {"PK\x03\x04", "<?xml version=\"1.0\"?>\r\n\r\n<UNINSTALL>\r\n",
        "2024-01-31 09:05:00 Notes\r\n", "x 2024-01-31 09:05:00 Quillmarsh 2 Setup log"})
    EXPECT_FALSE(IsInstallLog(other)) << other;
}

}  // namespace
}  // namespace qm::install
