/*
 * Tests how uninstall entries in the registry are matched to catalogue programs, how an uninstall
 * string gives the uninstaller's path, and which folders are refused. ReadUninstallEntries reads
 * the entries under both roots, IdentityOf names a tree node by catalogue title and program path,
 * and InstalledCopies keeps the entries that match that identity and still have an uninstaller.
 * InstalledPrograms.Refresh runs this for the whole tree so FolderOf can answer per node, and
 * DescribeEntry puts that folder into the details text.
 */
#include "install/installed.h"

#include <gtest/gtest.h>

#include "catalogue/details.h"
#include "install/folder_check.h"
#include "uninstall/manifest.h"
#include "unit/catalogue/load_text.h"
#include "unit/platform/fake_platform.h"

namespace qm::install {
namespace {

using platform::RegRoot;
using testing::FakePlatform;

// Tree nodes: 0 is the category Games, 1 is Chess and 2 is Go.
const char* kDisc =
    "<TITLE>My Disc</TITLE>\n<CATEGORY>\n<NAME>Games</NAME>\n"
    "<PROGRAM>\n<NAME>Chess</NAME>\n<NOTE>Plays well.</NOTE>\n</PROGRAM>\n"
    "<PROGRAM>\n<NAME>Go</NAME>\n</PROGRAM>\n</CATEGORY>\n";

// An uninstall entry as finishing writes it.
void Entry(FakePlatform& os, RegRoot root, const std::string& name, const std::string& folder,
           const std::string& catalogue, const std::string& program) {
  // Writes an uninstall entry under `root` and creates its Uninst.exe, so the entry counts as an
  // installed copy.
  const std::string key = std::string(uninstall::kUninstallKey) + "\\" + name;
  os.SetValue(root, key, "UninstallString", "\"" + folder + "\\Uninst.exe\"");
  os.SetValue(root, key, "InstallLocation", folder);
  // An empty catalogue or program leaves that value out, as for the "Old" entry, which then
  // matches no program.
  if (!catalogue.empty()) os.SetValue(root, key, kCatalogueValue, catalogue);
  if (!program.empty()) os.SetValue(root, key, kProgramValue, program);
  os.files[folder + "\\Uninst.exe"] = "x";
}

TEST(InstalledTest, TheEntriesSayWhichProgramsAreInstalledAndWhere) {
  catalogue::Catalogue cat = catalogue::Load(kDisc);
  FakePlatform os;
  Entry(os, RegRoot::LocalMachine, "Chess", "C:\\Games\\Chess", "My Disc", "Games\\Chess");
  Entry(os, RegRoot::CurrentUser, "Chess (2)", "D:\\Chess", "My Disc", "Games\\Chess");
  Entry(os, RegRoot::LocalMachine, "Go", "C:\\Go", "Other Disc", "Games\\Go");
  Entry(os, RegRoot::LocalMachine, "Old", "C:\\Old", "", "");
  // Its uninstaller is gone: the copy is gone.
  Entry(os, RegRoot::LocalMachine, "Go (2)", "C:\\Gone", "My Disc", "Games\\Go");
  // The entry stays in the registry but its uninstaller is removed.
  os.files.erase("C:\\Gone\\Uninst.exe");
  platform::Services s = os.services();

  // All five entries are read, "Go (2)" included; it is only dropped when copies are matched.
  const std::vector<UninstallEntry> entries = ReadUninstallEntries(s);
  ASSERT_EQ(entries.size(), 5u);
  const ProgramIdentity chess = IdentityOf(cat, "install.xml", 1);
  EXPECT_EQ(chess.catalogue, "My Disc");
  EXPECT_EQ(chess.program, "Games\\Chess");
  // Both roots are searched: the LocalMachine copy comes first here and the CurrentUser copy
  // second.
  std::vector<UninstallEntry> copies = InstalledCopies(entries, chess);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].folder, "C:\\Games\\Chess");
  EXPECT_EQ(copies[0].uninstaller, "C:\\Games\\Chess\\Uninst.exe");
  EXPECT_EQ(copies[1].root, RegRoot::CurrentUser);
  EXPECT_EQ(copies[1].key, "Chess (2)");
  // Go has no copy: "Go" belongs to Other Disc and "Go (2)" has no uninstaller.
  EXPECT_TRUE(InstalledCopies(entries, IdentityOf(cat, "install.xml", 2)).empty());

  InstalledPrograms installed;
  installed.Refresh(s, cat, "install.xml");
  EXPECT_EQ(installed.FolderOf(1), "C:\\Games\\Chess");
  EXPECT_EQ(installed.FolderOf(0), std::nullopt) << "a category";
  EXPECT_EQ(installed.FolderOf(2), std::nullopt);
  // Node 7 is beyond the three nodes, so it has no folder either.
  EXPECT_EQ(installed.FolderOf(7), std::nullopt);

  // The details show where; a program that is not installed shows its note alone.
  const catalogue::EntryDetails d =
      catalogue::DescribeEntry(cat, 1, catalogue::NumberFormat{}, installed.FolderOf(1));
  // The folder line comes first, then a blank line, then the catalogue's note.
  EXPECT_EQ(d.note, "Installed in C:\\Games\\Chess\r\n\r\nPlays well.");
  EXPECT_EQ(catalogue::DescribeEntry(cat, 2, {}, installed.FolderOf(2)).note, "");
  EXPECT_EQ(catalogue::DescribeEntry(cat, 2, {}, "C:\\Go").note, "Installed in C:\\Go");
}

TEST(InstalledTest, UninstallStringsWithAndWithoutQuotes) {
  // Cases: quoted, quoted with arguments, padded with spaces, an unclosed quote, and empty.
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\Program Files\\Chess\\Uninst.exe\"", "C:\\Program Files\\Chess\\Uninst.exe"},
      {"\"C:\\A\\Uninst.exe\" /S", "C:\\A\\Uninst.exe"},
      {" C:\\A\\Uninst.exe ", "C:\\A\\Uninst.exe"},
      {"\"C:\\A\\Uninst.exe", "C:\\A\\Uninst.exe"},
      {"", ""},
  };
  for (const auto& [value, path] : cases) EXPECT_EQ(UninstallerOf(value), path) << value;
  // Case and a trailing backslash are ignored, but a longer name sharing a prefix is another
  // folder.
  EXPECT_TRUE(SameFolder("C:\\Games\\", "c:\\GAMES"));
  EXPECT_FALSE(SameFolder("C:\\Games", "C:\\Games2"));
}

TEST(FolderCheckTest, RootsAndWindowsFoldersCannotTakeAnInstallation) {
  FakePlatform os;
  // UnusableFolder compares against these two folders of the fake platform.
  os.windowsDir = "C:\\Windows";
  os.systemDir = "C:\\Windows\\system32";
  // nullptr means the folder may be used; otherwise the text must appear in the reason.
  // C:\WindowsGames only shares a prefix with C:\Windows, and the mixed-case System32 path still
  // counts as Windows.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Games\\Chess", nullptr},
      {"C:\\WindowsGames", nullptr},
      {"\\\\server\\share\\Chess", nullptr},
      {"C:\\", "root of a drive"},
      {"D:", "root of a drive"},
      {"c:/", "root of a drive"},
      {"\\\\server\\share\\", "root of a network share"},
      {"C:\\WINDOWS", "Windows itself"},
      {"C:\\Windows\\System32\\Chess", "Windows itself"},
  };
  for (const auto& [folder, reason] : cases) {
    std::optional<std::string> why = UnusableFolder(folder, os);
    if (!reason) {
      EXPECT_FALSE(why) << folder << ": " << *why;
    } else {
      ASSERT_TRUE(why) << folder;
      EXPECT_NE(why->find(reason), std::string::npos) << folder << ": " << *why;
    }
  }
}

}  // namespace
}  // namespace qm::install
