/*
 * Tests the folder rules: turning a program's caption into a folder name, adding the program's
 * folder to a folder the user picks, finding a path's volume root and last folder name, the
 * message that refuses a destination or a new folder's name, and making a folder with its missing
 * parents. Most tests run a table of inputs through a loop and stream the input into any failure,
 * so the failing case is named. Refusals and folder-making are checked against a FakePlatform
 * whose drive kinds, free bytes and folder set decide what exists.
 */
#include "install/folder_rules.h"

#include <gtest/gtest.h>

#include "unit/platform/fake_platform.h"

namespace qm::install {
namespace {

TEST(FolderRules, ACaptionMadeIntoAFolderName) {
  struct {
    const char* caption;
    const char* name;
  } cases[] = {
      {"Marsh Chess", "Marsh Chess"},
      {"AC/DC: Live?", "AC DC Live"},  // forbidden characters become one blank
      {"  Tools *  Extra  ", "Tools Extra"},
      {"Version 2.", "Version 2"},  // Windows would drop the dot
      {"a\tb", "a b"},
      {"CON", "CON_"},          // a device's name
      {"nul.txt", "nul_.txt"},  // with an extension too
      {"Console", "Console"},
      {"???", "Program"},
      {"", "Program"},
      {"Caf\xC3\xA9 M\xC3\xBCller", "Caf\xC3\xA9 M\xC3\xBCller"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderNameFromCaption(c.caption), c.name) << c.caption;
  // Long captions are cut between characters: 63 letters and a two-byte one make 64 characters.
  const std::string name = FolderNameFromCaption(std::string(63, 'a') + "\xC3\xA9" + "bcd");
  // The expected name is 65 bytes but 64 characters: the two-byte letter is kept whole and only
  // "bcd" is cut.
  EXPECT_EQ(name, std::string(63, 'a') + "\xC3\xA9");
}

TEST(FolderRules, APickedFolderKeepsTheProgramsFolder) {
  struct {
    const char* picked;
    const char* folder;
  } cases[] = {
      {"C:\\Program Files", "C:\\Program Files\\Marsh Chess"},
      {"C:\\", "C:\\Marsh Chess"},
      {"D:\\Games\\", "D:\\Games\\Marsh Chess"},
      {"D:\\Games\\marsh chess", "D:\\Games\\marsh chess"},  // already the program's folder
      {"\\\\srv\\apps", "\\\\srv\\apps\\Marsh Chess"},
  };
  // A trailing backslash is not doubled, and a picked folder already named like the program, even
  // in other case, is kept unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(WithProgramFolder(c.picked, "Marsh Chess"), c.folder) << c.picked;
  // The trailing backslash is ignored; a drive root or a bare share has no last folder, so the
  // result is empty.
  EXPECT_EQ(LastFolderName("C:\\Program Files\\Marsh Chess\\"), "Marsh Chess");
  EXPECT_EQ(LastFolderName("C:\\"), "");
  EXPECT_EQ(LastFolderName("\\\\srv\\apps"), "");
  // The drive letter comes back in upper case.
  EXPECT_EQ(VolumeRoot("d:\\Games"), "D:\\");
  EXPECT_EQ(VolumeRoot("\\\\srv\\apps\\Chess"), "\\\\srv\\apps\\");
  // A server without a share and a drive-relative path both give no root.
  EXPECT_EQ(VolumeRoot("\\\\srv"), "");
  EXPECT_EQ(VolumeRoot("C:Games"), "");
}

TEST(FolderRules, EachRefusalHasItsOwnMessage) {
  testing::FakePlatform os;
  // NoRootDir makes Q: count as a drive that does not exist, which produces the "no drive Q:"
  // message below.
  os.driveKinds["Q:\\"] = platform::DriveType::NoRootDir;
  // Only this share has free space set, so "\\\\far\\away" counts as unreachable.
  os.freeBytes["\\\\srv\\apps\\"] = 1ull << 30;  // a share that answers
  // "C:\\" plus 290 letters gives 293 characters, the number the refusal quotes, above the limit
  // of 248.
  const std::string longFolder = "C:\\" + std::string(290, 'x');
  struct {
    std::string folder;
    const char* message;  // nothing: the folder may be used
  } cases[] = {
      {"C:\\Games\\Marsh Chess", nullptr},
      {"\\\\srv\\apps\\Marsh Chess", nullptr},
      {"C:\\Games\\Con Men", nullptr},
      {"C:/Games/Marsh Chess", nullptr},  // the system takes "/" between folders as well
      {"  ", "Please enter the folder to install to."},
      {longFolder,
       "The folder is 293 characters long, but a folder may have at most 248 characters. Please "
       "choose a shorter one."},
      {"Games\\Chess",
       "The folder must be a full path that begins with a drive, such as C:\\Games\\Marsh Chess."},
      {"\\Games",
       "The folder must be a full path that begins with a drive, such as "
       "C:\\Games\\Marsh Chess."},
      {"C:Games",
       "The folder must be a full path that begins with a drive, such as "
       "C:\\Games\\Marsh Chess."},
      {"\\\\srv",
       "A network folder must name its server and share, such as "
       "\\\\server\\share\\Marsh Chess."},
      {"C:\\Bad|Name<x>",
       "The name \"Bad|Name<x>\" contains characters that Windows does not allow in folder "
       "names: | < >"},
      {"C:\\Games\\a?b*c\\d",
       "The name \"a?b*c\" contains characters that Windows does not allow in folder names: ? *"},
      {"C:\\a:b\\c\tx",
       "The name \"a:b\" contains characters that Windows does not allow in folder names: :"},
      {"C:\\Games\\c\tx",
       "The name \"c x\" contains control characters, which Windows does not allow in folder "
       "names"},
      {"C:\\Games\\CON",
       "\"CON\" is a name Windows reserves for a device; it cannot be a folder "
       "name."},
      {"C:\\lpt1.log\\x",
       "\"lpt1.log\" is a name Windows reserves for a device; it cannot be a "
       "folder name."},
      {"C:\\",
       "A program cannot be installed into the top folder of the drive C:\\. Please "
       "choose a folder inside it, such as C:\\Marsh Chess."},
      {"D:\\\\",
       "A program cannot be installed into the top folder of the drive D:\\. Please "
       "choose a folder inside it, such as D:\\Marsh Chess."},
      {"\\\\srv\\apps",
       "A program cannot be installed into the top folder of the network share "
       "\\\\srv\\apps. Please choose a folder inside it, such as "
       "\\\\srv\\apps\\Marsh Chess."},
      {"Q:\\Chess",
       "There is no drive Q: on this computer. Please choose a folder on a drive that exists."},
      {"\\\\far\\away\\Chess",
       "The network folder \\\\far\\away cannot be reached. Please check the connection, or "
       "choose a folder on this computer."},
  };
  for (const auto& c : cases) {
    std::optional<std::string> refusal = FolderRefusal(c.folder, os, "Marsh Chess");
    if (c.message) {
      // value_or turns a missing refusal into "(none)", so the failure shows text and does not
      // throw bad_optional_access.
      EXPECT_EQ(refusal.value_or("(none)"), c.message) << c.folder;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << c.folder;
    }
  }
  // The limit counts characters as the system does, not bytes: 245 two-byte letters fit.
  std::string wide = "C:\\";
  // "C:\\" plus 245 letters is 248 characters (493 bytes), exactly the limit; one more letter
  // gives 249 and is refused.
  for (int i = 0; i < 245; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(FolderRefusal(wide, os, "P"), std::nullopt);
  EXPECT_NE(FolderRefusal(wide + "\xC3\xA9", os, "P"), std::nullopt);
}

TEST(FolderRules, ANewFoldersName) {
  EXPECT_EQ(FolderNameRefusal("Saves"), std::nullopt);
  EXPECT_EQ(FolderNameRefusal(" . .").value_or(""),
            "A folder needs a name that is more than blanks and dots.");
  // Unlike a full folder path, where "/" separates folders, a single new folder's name must not
  // contain it.
  EXPECT_EQ(FolderNameRefusal("a/b").value_or(""),
            "The name \"a/b\" contains characters that Windows does not allow in folder names: /");
  EXPECT_NE(FolderNameRefusal("aux"), std::nullopt);
}

TEST(FolderRules, NetworkFoldersAreMadeBelowTheirShare) {
  testing::FakePlatform os;
  // The share root and C: are the only folders present, so every folder below them has to be made.
  os.dirs = {"\\\\srv\\apps", "C:", "C:\\"};
  EXPECT_TRUE(MakeFolder(os, "\\\\srv\\apps\\Games\\Chess"));
  // Each missing folder below the share is made from the outside in; the share itself is never
  // made.
  EXPECT_EQ(os.created,
            (std::vector<std::string>{"\\\\srv\\apps\\Games", "\\\\srv\\apps\\Games\\Chess"}));
  EXPECT_TRUE(MakeFolder(os, "C:\\Chess"));
  EXPECT_EQ(os.created.back(), "C:\\Chess");
  // A share that is not in the folder set cannot be made, so the whole call fails.
  EXPECT_FALSE(MakeFolder(os, "\\\\other\\share\\Chess"));  // the share is not there
}

}  // namespace
}  // namespace qm::install
