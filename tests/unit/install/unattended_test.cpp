#include "install/unattended.h"

#include <gtest/gtest.h>

#include "install/command_line.h"
#include "unit/install/fake_engines.h"
#include "unit/install/install_fixture.h"

namespace qm::install {
namespace {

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
  };
  for (const auto& b : bad) EXPECT_EQ(ParseCommandLine(b.args).error, b.error);
  // After a problem the rest is still read: /silent and /log say how it is reported.
  CommandLine late = ParseCommandLine({"/install", "A", "/speed", "/silent", "/log", "x.log"});
  EXPECT_EQ(late.error, "Unknown option /speed.");
  EXPECT_TRUE(late.silent);
  EXPECT_EQ(late.logFile, "x.log");
  // Without options the arguments name the catalogue, as always.
  EXPECT_EQ(ParseCommandLine({"a.xml"}).catalogueArgs, std::vector<std::string>{"a.xml"});
}

TEST(CommandLine, ProgramsByCaptionOrPath) {
  catalogue::Catalogue cat = catalogue::Load(
      "<CATEGORY>\n<NAME>Games</NAME>\n<PROGRAM>\n<NAME>Chess</NAME>\n</PROGRAM>\n</CATEGORY>\n"
      "<CATEGORY>\n<NAME>Old</NAME>\n<PROGRAM>\n<NAME>Chess</NAME>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>Go</NAME>\n</PROGRAM>\n</CATEGORY>\n");
  EXPECT_EQ(FindProgram(cat, "Go").node, 4);
  EXPECT_EQ(FindProgram(cat, "Old\\Chess").node, 3);
  EXPECT_EQ(FindProgram(cat, "Chess").error,
            "Several programs are called \"Chess\"; name one by its path:\r\nGames\\Chess\r\n"
            "Old\\Chess");
  EXPECT_EQ(FindProgram(cat, "Games").error, "The catalogue has no program \"Games\".");
  EXPECT_EQ(FindProgram(cat, "Draughts").node, -1);
}

// An unattended run over the fake platform.
struct Unattended : testing::InstallFixture {
  explicit Unattended(const std::string& catalogueText) : InstallFixture(catalogueText) {
    readers.rar = std::make_unique<testing::FakeReader>(engines::PackageKind::kRar, rar);
  }
  int Run(const std::string& program, std::optional<std::string> folder = std::nullopt,
          std::optional<std::string> password = std::nullopt) {
    UnattendedRequest r{FindProgram(cat, program).node, folder, password};
    return RunUnattended(cat, session, os.services(), state, readers, r, log);
  }
  testing::FakePackageScript rar;
  UnattendedLog log;
};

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
    EXPECT_EQ(u.Run("Chess"), kExitFailed);
    EXPECT_EQ(u.log.Lines().back(), "error: Wrong password for chess.rar");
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
    EXPECT_EQ(u.Run("Viewer"), kExitInstalled);
    ASSERT_EQ(u.os.launches.size(), 1u);
    EXPECT_EQ(u.os.launches[0].file, "view.exe");
  }
}

TEST(UnattendedInstall, TheLogEndsWithTheResult) {
  UnattendedLog log;
  log.Add("error", "two\r\nlines");
  log.Result(kExitNoProgram);
  EXPECT_EQ(log.Text(), "error: two lines\r\nresult: 3 no such program in the catalogue\r\n");
}

}  // namespace
}  // namespace qm::install
