#include <gtest/gtest.h>

#include "unit/install/install_fixture.h"

namespace qm::install {
namespace {

using testing::InstallFixture;

// A category with programs of every kind of file.
const char* kCatalogue = R"(<CATEGORY>
<NAME>Games</NAME>
<PROGRAM>
<NAME>Chess</NAME>
<PGMNAME>chess.qm</PGMNAME>
<SIZE>2048</SIZE>
<INSTALLPATH>{pf}\Chess</INSTALLPATH>
<ARCHIVE_PWD>secret </ARCHIVE_PWD>
<SCRIPT>create shortcut: "{desktop}\Chess" filename: "{destdir}\chess.exe"
create shortcut: "{desktop}\Chess Help" filename: "{destdir}\help.txt"</SCRIPT>
</PROGRAM>
<PROGRAM>
<NAME>Viewer</NAME>
<PGMNAME>tools\view.exe</PGMNAME>
<SCRIPT>copy toclipboard: "started"</SCRIPT>
</PROGRAM>
<PROGRAM>
<NAME>Disc Two</NAME>
<PGMNAME>two.zip</PGMNAME>
<CDNO>2</CDNO>
</PROGRAM>
<PROGRAM>
<NAME>Missing</NAME>
<PGMNAME>gone.zip</PGMNAME>
<CDNO>-</CDNO>
</PROGRAM>
<PROGRAM>
<NAME>Scripted</NAME>
<PGMNAME>s.rar</PGMNAME>
<SCRIPT>disable defaultaction
copy toclipboard: "instead"</SCRIPT>
</PROGRAM>
</CATEGORY>
)";

struct InstallCommandTest : ::testing::Test, InstallFixture {
  InstallCommandTest() : InstallFixture(kCatalogue) {
    os.files["D:\\Data\\chess.qm"] = std::string("PK\x03\x04", 4) + "rest";
    os.files["D:\\Data\\tools\\view.exe"] = "MZ";
    os.files["D:\\Data\\s.rar"] = "Rar!";
  }
};

TEST_F(InstallCommandTest, KindsByNameAndByFirstBytes) {
  Installation& i = Make();
  using engines::PackageKind;
  struct {
    const char* name;
    std::string bytes;
    std::optional<PackageKind> kind;
  } cases[] = {
      {"a.qm", "Rar!\x1a\x07", PackageKind::kRar},
      {"b.QM", "PK", PackageKind::kZip},
      {"c.qm", std::string("\x60\xea\0\0\0\0\0**ACE**", 14), PackageKind::kAce},
      {"d.qm", "Ra", std::nullopt},              // too short for any marker
      {"e.qm", "MZ\x90\0", std::nullopt},        // no marker: started as a program
      {"f.zip", "not read", PackageKind::kZip},  // the name decides
      {"g.Rar", "", PackageKind::kRar},
      {"h.exe", "PK", std::nullopt},
  };
  for (const auto& c : cases) {
    os.files[std::string("D:\\") + c.name] = c.bytes;
    EXPECT_EQ(i.KindOfFile(std::string("D:\\") + c.name), c.kind) << c.name;
  }
  EXPECT_EQ(i.KindOfFile("D:\\missing.qm"), std::nullopt);
}

TEST_F(InstallCommandTest, AnArchiveOpensTheDestinationWindowWithItsTextsAndFolder) {
  Installation& i = Make();
  Begin("Chess");
  const InstallState& s = i.State();
  EXPECT_EQ(s.kind, engines::PackageKind::kZip);
  EXPECT_EQ(s.sourceRoot, "D:\\");
  EXPECT_EQ(s.package, "D:\\Data\\chess.qm");
  EXPECT_EQ(s.title, "Chess");
  EXPECT_EQ(s.password, "secret ");  // kept as written, not trimmed
  EXPECT_EQ(dest.caption, "Setup - Chess");
  EXPECT_EQ(dest.headline1, "Select destination directory");
  EXPECT_EQ(dest.headline2, "Where should Chess be installed?");
  EXPECT_EQ(progress.caption, "Setup - Chess");
  EXPECT_EQ(progress.headline2, "Please wait while setup installs Chess on your computer");
  EXPECT_EQ(dest.folder, "C:\\Program Files\\Chess");
  EXPECT_EQ(s.folder, dest.folder);
  // The tree shows the drive, then the deepest folder of the proposal that exists.
  EXPECT_EQ(dest.browsed, (std::vector<std::string>{"C:\\", "C:\\Program Files"}));
  // Two desktop shortcuts in the script: the plural caption; the box starts ticked.
  EXPECT_TRUE(dest.boxVisible);
  EXPECT_EQ(dest.boxCaption, cat.LanguageTexts.ADDICONS);
  EXPECT_TRUE(dest.boxTicked);
  EXPECT_TRUE(dest.visible);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(os.currentDir, "D:\\");
}

TEST_F(InstallCommandTest, AProgramIsStartedInItsOwnFolderAndItsScriptRuns) {
  Installation& i = Make();
  Begin("Viewer");
  EXPECT_EQ(i.State().outcome, Outcome::Started);
  ASSERT_EQ(os.launches.size(), 1u);
  EXPECT_EQ(os.launches[0].file, "view.exe");
  EXPECT_EQ(os.launches[0].directory, "D:\\Data\\tools");
  EXPECT_FALSE(os.launches[0].wait);
  EXPECT_EQ(os.clipboard, "started");
  EXPECT_FALSE(dest.visible);
}

TEST_F(InstallCommandTest, AFileOnAnotherDiscIsLookedForOnTheChosenDrive) {
  Installation& i = Make();
  // Cancelled: nothing happens. The list starts on the drive the program runs from.
  Begin("Disc Two");
  EXPECT_EQ(chooser.captions, std::vector<std::string>{"Insert disc: 2"});
  EXPECT_EQ(chooser.offered, std::vector<char>{'D'});
  EXPECT_FALSE(dest.visible);

  // The user picks drive E: where the file is; later programs on E: need no dialog.
  os.files["E:\\Data\\two.zip"] = "PK";
  chooser.answer = [](char) { return install::ChooseDriveView::Answer{'E', true}; };
  Begin("Disc Two");
  EXPECT_EQ(i.State().sourceRoot, "E:\\");
  EXPECT_TRUE(dest.visible);
  EXPECT_EQ(chooser.captions.size(), 2u);
  dest.visible = false;
  Begin("Disc Two");
  EXPECT_EQ(chooser.captions.size(), 2u);
  EXPECT_TRUE(dest.visible);
  EXPECT_EQ(os.currentDir, "D:\\");
}

TEST_F(InstallCommandTest, AFileMissingOnTheChosenDriveAsksAgainOrSaysSo) {
  Installation& i = Make();
  chooser.answer = [](char) { return install::ChooseDriveView::Answer{'E', true}; };
  // With a disc number: Cancel gives up.
  Begin("Disc Two");
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0],
            "confirm:File not found on this disk!\r\n\r\nPlease insert disk 2 and try again!");
  EXPECT_FALSE(dest.visible);

  // OK looks in the same place again and finds the disc the user put in meanwhile.
  prompts.confirmAnswers = {true};
  prompts.onConfirm = [this] { os.files["E:\\Data\\two.zip"] = "PK"; };
  Begin("Disc Two");
  EXPECT_EQ(prompts.asked.size(), 2u);
  EXPECT_TRUE(dest.visible);
  EXPECT_EQ(i.State().sourceRoot, "E:\\");

  // Without a disc number ("-"): an error box.
  Begin("Missing");
  EXPECT_EQ(os.boxes.back(), "error:Setup|File not found!");
}

TEST_F(InstallCommandTest, SomethingThereThatIsNoFileIsSaidSoWithoutAskingForADisc) {
  Make();
  struct {
    const char* program;
    const char* path;
    bool folder;  // else a link whose target is missing
    const char* message;
  } cases[] = {
      {"Disc Two", "D:\\Data\\two.zip", true,
       "error:Setup|Unable to open D:\\Data\\two.zip: it is a folder, not a file."},
      {"Missing", "D:\\Data\\gone.zip", false,
       "error:Setup|Unable to open D:\\Data\\gone.zip: it is a link to a file that is not "
       "there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    (c.folder ? os.dirs : os.reparsePoints).insert(c.path);
    os.boxes.clear();
    Begin(c.program);
    EXPECT_EQ(os.boxes, std::vector<std::string>{c.message});
    EXPECT_TRUE(chooser.captions.empty());
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_FALSE(dest.visible);
  }
}

TEST_F(InstallCommandTest, DisabledDefaultActionRunsTheScriptInstead) {
  Installation& i = Make();
  Begin("Scripted");
  EXPECT_EQ(i.State().outcome, Outcome::ScriptRun);
  EXPECT_EQ(os.clipboard, "instead");
  EXPECT_FALSE(dest.visible);
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(dest.boxVisible);  // no desktop shortcut in the script
}

TEST_F(InstallCommandTest, TheDesktopBoxKeepsTheUsersChoiceForTheScript) {
  Installation& i = Make();
  Begin("Chess");
  EXPECT_TRUE(i.ScriptWindows().DesktopIconWanted());
  i.ChooseDesktopIcon(false);
  EXPECT_FALSE(i.ScriptWindows().DesktopIconWanted());
  // The next installation shows the box as the user left it.
  i.Dismiss();
  Begin("Chess");
  EXPECT_FALSE(dest.boxTicked);
  EXPECT_FALSE(i.ScriptWindows().DesktopIconWanted());
  // A program whose script makes no desktop shortcut wants none, whatever the box says.
  i.ChooseDesktopIcon(true);
  Begin("Scripted");
  EXPECT_FALSE(i.ScriptWindows().DesktopIconWanted());
}

TEST_F(InstallCommandTest, InstallPathsAndPasswords) {
  struct {
    const char* installPath;
    const char* password;
    const char* folder;
    const char* password2;
  } cases[] = {
      {"{pf}\\Acme", "-", "C:\\Program Files\\Acme", ""},
      {"C:\\Games\\Acme", "  ", "C:\\Games\\Acme", ""},
      {"Acme", "pw", "C:\\Acme", "pw"},
      {"\\Acme", "", "C:\\Acme", ""},
      {"D:\\Acme", "a b", "D:\\Acme", "a b"},
      // A drive that does not exist keeps its letter: the space shows what it has.
      {"Q:\\Acme", "", "Q:\\Acme", ""},
      // Without a path of its own (the catalogue's default "Temp\" included) a program goes
      // into a folder of its name in the program-files folder.
      {"Temp\\", "", "C:\\Program Files\\P", ""},
      {"", "", "C:\\Program Files\\P", ""},
  };
  for (const auto& c : cases) {
    InstallFixture f(std::string("<PROGRAM>\n<NAME>P</NAME>\n<PGMNAME>p.zip</PGMNAME>\n") +
                     "<INSTALLPATH>" + c.installPath + "</INSTALLPATH>\n<ARCHIVE_PWD>" +
                     c.password + "</ARCHIVE_PWD>\n</PROGRAM>\n");
    f.os.files["D:\\Data\\p.zip"] = "PK";
    Installation& i = f.Make();
    f.Begin("P");
    EXPECT_EQ(f.dest.folder, c.folder) << c.installPath;
    EXPECT_EQ(i.State().folder, c.folder) << c.installPath;
    EXPECT_EQ(i.State().password, c.password2) << c.installPath;
  }
}

}  // namespace
}  // namespace qm::install
