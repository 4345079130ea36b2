// Installing a program that is installed already: again into its folder, uninstalled instead,
// or into another folder beside or instead of the copy there.
#include <gtest/gtest.h>

#include "install/installed.h"
#include "uninstall/manifest.h"
#include "unit/install/ready_fixture.h"

namespace qm::install {
namespace {

using platform::RegRoot;
using Choice = Prompts::Choice;

// The key of the one installed copy: the fixture writes its values, UninstallerRemoves deletes the
// whole key, and Entries shows afterwards whether the copy is still registered.
const std::string kEntry = std::string(uninstall::kUninstallKey) + "\\Chess";

// Chess of "My Disc" is installed in C:\Games\Chess.
struct Installed : testing::InstallFixture {
  // Builds a catalogue whose Chess unpacks p.rar with size "10" and full uninstall, then registers
  // a copy of it in C:\Games\Chess. Make comes last, once the reader, files and registry values
  // are in place.
  Installed()
      : InstallFixture("<TITLE>My Disc</TITLE>\n" +
                       testing::ChessProgram("p.rar", "10", "set uninstall: \"full\"")) {
    // The fake RAR reader works on `package`, so the entries set on the next line are what it
    // lists and extracts.
    readers.rar = std::make_unique<testing::FakeReader>(engines::PackageKind::kRar, package);
    package.entries = {{"chess.exe", 10}};
    os.files["D:\\Data\\p.rar"] = "Rar!";
    os.files["D:\\uninst.ex_"] = "uninstaller";
    os.dirs.insert({"C:\\Games", "C:\\Games\\Chess"});
    // The copy counts as installed only while its uninstaller exists; installed_test shows an
    // entry whose Uninst.exe is gone being left out.
    os.files["C:\\Games\\Chess\\Uninst.exe"] = "uninstaller";
    // Quoted as finishing writes it; reading it strips the quotes (see UninstallerOf in
    // installed_test).
    os.SetValue(RegRoot::LocalMachine, kEntry, "UninstallString",
                "\"C:\\Games\\Chess\\Uninst.exe\"");
    os.SetValue(RegRoot::LocalMachine, kEntry, "InstallLocation", "C:\\Games\\Chess");
    // These two values tie the entry to Chess of "My Disc"; an entry without them is not matched
    // to any program.
    os.SetValue(RegRoot::LocalMachine, kEntry, kCatalogueValue, "My Disc");
    os.SetValue(RegRoot::LocalMachine, kEntry, kProgramValue, "Chess");
    Make();
  }
  // The uninstaller started: it takes its entry away unless told not to.
  void UninstallerRemoves(bool removes) {
    // The fake calls onLaunch when the installation starts a program; here it stands for the
    // uninstaller deleting its own key, or keeping it when the user cancels inside it.
    os.onLaunch = [this, removes](const testing::FakePlatform::Launch&) {
      if (removes) os.DeleteKey(RegRoot::LocalMachine, kEntry);
    };
  }
  // The subkey names under the uninstall key, or an empty list when the key cannot be read.
  std::vector<std::string> Entries() {
    return os.SubKeys(RegRoot::LocalMachine, uninstall::kUninstallKey)
        .value_or(std::vector<std::string>());
  }
  testing::FakePackageScript package;
};

TEST(InstalledCopies, ByDefaultTheProgramGoesIntoItsFolderAgain) {
  Installed s;
  EXPECT_EQ(s.installation->InstalledFolder(s.Node("Chess")), "C:\\Games\\Chess");
  // No choices are queued, so the yes/no/cancel question returns its preset, and that preset takes
  // the program into its old folder.
  s.Begin("Chess");
  ASSERT_EQ(s.prompts.asked.size(), 1u);
  EXPECT_EQ(s.prompts.asked[0],
            "yesnocancel:Chess is installed in C:\\Games\\Chess.\r\n\r\nYes: install it again "
            "into that folder\r\nNo: uninstall it\r\nCancel: leave it as it is");
  EXPECT_EQ(s.dest.folder, "C:\\Games\\Chess");
  EXPECT_EQ(s.dest.browsed.back(), "C:\\Games\\Chess");
  s.installation->Activate();
  s.installation->Start();
  EXPECT_EQ(s.package.calls.back(), "wrote chess.exe");
  EXPECT_EQ(s.installation->State().outcome, Outcome::Done);
  // Installing into the same folder asks nothing more, starts no uninstaller and writes no second
  // entry such as "Chess (2)".
  EXPECT_EQ(s.prompts.asked.size(), 1u) << "no question about another folder";
  EXPECT_EQ(s.Entries(), std::vector<std::string>{"Chess"});
  EXPECT_TRUE(s.os.launches.empty());
}

TEST(InstalledCopies, NoUninstallsItAndCancelLeavesIt) {
  struct {
    Choice choice;
    bool uninstallerRemoves;
    Outcome outcome;
  } cases[] = {
      {Choice::No, true, Outcome::Uninstalled},
      {Choice::No, false, Outcome::Dismissed},  // the user cancelled in the uninstaller
      {Choice::Cancel, true, Outcome::Dismissed},
  };
  for (const auto& c : cases) {
    // choice × 10 + removes gives each case its own trace number.
    SCOPED_TRACE(static_cast<int>(c.choice) * 10 + c.uninstallerRemoves);
    Installed s;
    s.prompts.choices = {c.choice};
    s.UninstallerRemoves(c.uninstallerRemoves);
    s.Begin("Chess");
    EXPECT_EQ(s.installation->State().outcome, c.outcome);
    // Neither No nor Cancel opens the destination window or touches the package.
    EXPECT_FALSE(s.dest.visible);
    EXPECT_TRUE(s.package.calls.empty());
    // No starts the copy's uninstaller with its window and waits; the outcome is Uninstalled only
    // if the entry is gone afterwards.
    if (c.choice == Choice::No) {
      ASSERT_EQ(s.os.launches.size(), 1u);
      EXPECT_EQ(s.os.launches[0].file, "C:\\Games\\Chess\\Uninst.exe");
      EXPECT_EQ(s.os.launches[0].parameters, "") << "with its window";
      EXPECT_TRUE(s.os.launches[0].wait);
    } else {
      EXPECT_TRUE(s.os.launches.empty());
    }
    // The folder is looked up again after the uninstaller ran, so it disappears only when the key
    // was deleted.
    EXPECT_EQ(s.installation->InstalledFolder(s.Node("Chess")).has_value(),
              c.outcome != Outcome::Uninstalled);
  }
}

TEST(InstalledCopies, AnotherFolderAsksWhetherToUninstallTheCopyThereFirst) {
  struct {
    Choice choice;
    bool uninstallerRemoves;
    bool installs;
    std::vector<std::string> entries;
    const char* box;  // the last box, if any
  } cases[] = {
      {Choice::No, true, true, {"Chess", "Chess (2)"}, "Setup|Done extracting Chess !"},
      {Choice::Yes, true, true, {"Chess"}, "Setup|Done extracting Chess !"},
      {Choice::Yes,
       false,
       false,
       {"Chess"},
       "error:Setup|Chess could not be uninstalled from C:\\Games\\Chess. Nothing was installed."},
      {Choice::Cancel, true, false, {"Chess"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice) * 10 + c.uninstallerRemoves);
    Installed s;
    // The first Yes answers the question at Begin; c.choice answers the second one, which Start
    // asks once another folder has been typed.
    s.prompts.choices = {Choice::Yes, c.choice};
    s.UninstallerRemoves(c.uninstallerRemoves);
    s.Begin("Chess");
    s.installation->Activate();
    // A folder other than the copy's, which is what brings the second question.
    s.installation->TypeFolder("C:\\Other");
    s.installation->Start();

    ASSERT_EQ(s.prompts.asked.size(), 2u);
    EXPECT_EQ(s.prompts.asked[1],
              "yesnocancel:Chess is installed in C:\\Games\\Chess as well.\r\n\r\nYes: uninstall "
              "it from there first\r\nNo: keep it; each copy keeps its own uninstaller\r\n"
              "Cancel: do not install now");
    EXPECT_EQ(s.installation->State().outcome, c.installs ? Outcome::Done : Outcome::Refused);
    EXPECT_EQ(!s.package.calls.empty(), c.installs);
    // No keeps the old entry and adds "Chess (2)" beside it; Yes removes the old one before the
    // new install writes "Chess" again.
    EXPECT_EQ(s.Entries(), c.entries);
    if (c.box) {
      ASSERT_FALSE(s.os.boxes.empty());
      EXPECT_EQ(s.os.boxes.back(), c.box);
    } else {
      EXPECT_TRUE(s.os.boxes.empty());
      EXPECT_TRUE(s.dest.visible) << "the user may choose again";
    }
    if (c.choice == Choice::Yes) {
      ASSERT_EQ(s.os.launches.size(), 1u);
      // Here the uninstaller runs silently with /S, while the No answer at Begin starts it with
      // its window.
      EXPECT_EQ(s.os.launches[0].parameters, "/S");
    }
  }
}

}  // namespace
}  // namespace qm::install
