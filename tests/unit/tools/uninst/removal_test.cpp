/*
 * Exercises the uninstaller's removal logic against FakePlatform, an in-memory file system and
 * registry. ResolveItem maps each manifest line to a full path and an ItemKind, or refuses it with
 * a reason, and PlacesProblem vets the installation folder. RemoveInstallation works through the
 * manifest, reports progress through a callback and returns a RemovalReport, which FinalMessage
 * turns into the closing text. The RemovalTest fixture builds one installed program with shortcuts
 * and a registry entry, and each test then changes files, manifest lines or registry values before
 * calling Remove and inspecting what is left.
 */
#include "tools/uninst/removal.h"

#include <gtest/gtest.h>

#include "unit/platform/fake_platform.h"

namespace qm::uninst {
namespace {

using platform::RegRoot;
using testing::FakePlatform;
using uninstall::Manifest;
using uninstall::ManifestRead;

// Installation folder shared by TestPlaces and the fixture; relative manifest lines resolve under
// it.
const char kDir[] = "C:\\Games\\Chess";
const char kDesktop[] = "C:\\Users\\me\\Desktop";
const char kPrograms[] = "C:\\Users\\me\\Start Menu\\Programs";

// Places for one installation: the folder, its uninstaller and manifest, five shortcut roots where
// only shortcuts and their folders may go, and two system folders that lines may never reach.
Places TestPlaces() {
  Places p;
  p.installDir = kDir;
  p.uninstaller = "C:\\Games\\Chess\\Uninst.exe";
  p.manifest = "C:\\Games\\Chess\\uninst.xml";
  p.shortcutRoots = {kDesktop, "C:\\Users\\me\\Start Menu", kPrograms,
                     "C:\\ProgramData\\Start Menu", "C:\\Users\\Public\\Desktop"};
  p.protectedDirs = {"C:\\Windows", "C:\\Windows\\system32"};
  return p;
}

TEST(ResolveItemTest, HostileAndOrdinaryManifestLines) {
  FakePlatform os;
  // The fake knows data and a Start-menu Chess folder as directories and link as a reparse point,
  // so the kind chosen can depend on what exists and not only on how the line is spelled.
  os.dirs = {"C:\\Games\\Chess\\data", "C:\\Users\\me\\Start Menu\\Programs\\Chess"};
  os.reparsePoints = {"C:\\Games\\Chess\\link"};
  struct Case {
    const char* listed;
    const char* path;    // the path removed, or nullptr when refused
    ItemKind kind;       // when removed
    const char* reason;  // part of the reason, when refused
  };
  using K = ItemKind;
  // Accepted lines show forward slashes, doubled separators and . parts collapsing, and a trailing
  // separator or an existing folder giving Folder. An absolute path inside the folder keeps its
  // own case, and .lnk under a shortcut root is a Shortcut whatever the case of the extension. The
  // uninstaller and manifest resolve as Own.
  const Case cases[] = {
      {"chess.exe", "C:\\Games\\Chess\\chess.exe", K::File, ""},
      {"bin/", "C:\\Games\\Chess\\bin", K::Folder, ""},
      {"bin//./a.dll", "C:\\Games\\Chess\\bin\\a.dll", K::File, ""},
      {"data", "C:\\Games\\Chess\\data", K::Folder, ""},
      {"c:\\GAMES\\chess\\readme.txt", "c:\\GAMES\\chess\\readme.txt", K::File, ""},
      {"C:\\Users\\me\\Desktop\\Chess.lnk", "C:\\Users\\me\\Desktop\\Chess.lnk", K::Shortcut, ""},
      {"C:\\Users\\me\\Start Menu\\Programs\\Chess\\Chess.LNK",
       "C:\\Users\\me\\Start Menu\\Programs\\Chess\\Chess.LNK", K::Shortcut, ""},
      {"C:\\Users\\me\\Start Menu\\Programs\\Chess", "C:\\Users\\me\\Start Menu\\Programs\\Chess",
       K::ShortcutFolder, ""},
      {"Uninst.exe", "C:\\Games\\Chess\\Uninst.exe", K::Own, ""},
      {"uninst.xml", "C:\\Games\\Chess\\uninst.xml", K::Own, ""},
      {"link", "C:\\Games\\Chess\\link", K::Link, ""},  // the link itself, not what it leads to
      // Refused.
      {"", nullptr, K::File, "empty"},
      {"  ", nullptr, K::File, "empty"},
      {"..\\Other\\x.txt", nullptr, K::File, ".."},
      {"bin\\..\\..\\x.txt", nullptr, K::File, ".."},
      {"C:\\Games\\Chess\\..\\Other\\x.txt", nullptr, K::File, ".."},
      {"bin\\...\\x.txt", nullptr, K::File, "dots"},
      {"C:\\Users\\me\\Start Menu\\Programs\\..\\..\\..\\x.lnk", nullptr, K::File, ".."},
      {"C:\\", nullptr, K::File, "drive root"},
      {"D:\\", nullptr, K::File, "drive root"},
      {"C:", nullptr, K::File, "relative to a drive"},
      {"C:x.txt", nullptr, K::File, "relative to a drive"},
      {"\\Windows\\win.ini", nullptr, K::File, "without a drive"},
      {"C:\\Windows\\system32\\kernel32.dll", nullptr, K::File, "system folder"},
      {"C:\\WINDOWS", nullptr, K::File, "system folder"},
      {"C:\\Other\\x.txt", nullptr, K::File, "outside"},
      {"C:\\Games\\ChessClub\\x.txt", nullptr, K::File, "outside"},
      {"C:\\Games\\Chess", nullptr, K::File, "installation folder itself"},
      {".", nullptr, K::File, "installation folder itself"},
      {"\\\\server\\share\\x.txt", nullptr, K::File, "network"},
      {"\\\\?\\C:\\Games\\Chess\\x.txt", nullptr, K::File, "device"},
      {"\\\\.\\PhysicalDrive0", nullptr, K::File, "device"},
      {"//server/share/x.txt", nullptr, K::File, "network"},
      {"x.txt:secret", nullptr, K::File, "\":\""},
      {"NUL", nullptr, K::File, "device name"},
      {"bin\\com1.txt", nullptr, K::File, "device name"},
      {"*.exe", nullptr, K::File, "wildcard"},
      {"link\\x.txt", nullptr, K::File, "link"},
      {"C:\\Users\\me\\Desktop\\notes.txt", nullptr, K::File, "not a shortcut"},
      {"C:\\Users\\me\\Desktop", nullptr, K::File, "Start-menu or desktop folder itself"},
      {"C:\\Users\\me\\Start Menu\\Programs\\", nullptr, K::File, "folder itself"},
      {"C:\\Users\\me\\Documents\\a.lnk", nullptr, K::File, "outside"},
  };
  const Places places = TestPlaces();
  for (const Case& c : cases) {
    ResolvedItem r = ResolveItem(c.listed, places, os);
    if (c.path) {
      EXPECT_TRUE(r.allowed) << c.listed << ": " << r.reason;
      EXPECT_EQ(r.path, c.path) << c.listed;
      EXPECT_EQ(r.kind, c.kind) << c.listed;
    } else {
      // Refused lines cover .. anywhere, even in absolute paths, runs of dots, drive roots,
      // drive-relative and rootless paths, and system folders in any case. They also cover names
      // that merely share a prefix, like ChessClub, network and device paths, streams, reserved
      // device names even with an extension, wildcards, paths through a link, non-shortcuts under
      // a shortcut root and those roots themselves.
      EXPECT_FALSE(r.allowed) << c.listed << " -> " << r.path;
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.listed << ": " << r.reason;
    }
  }
}

// The installation folder must lie below a drive or share root, outside the system folders, must
// not be a shortcut root and must not be empty; a folder on a network share is accepted here even
// though manifest lines naming the network are refused.
TEST(PlacesProblemTest, RootsAndSystemFoldersAreRefused) {
  struct Case {
    const char* dir;
    bool ok;
  };
  const Case cases[] = {
      {"C:\\Games\\Chess", true},
      {"\\\\server\\share\\Chess", true},
      {"C:", false},
      {"\\\\server\\share", false},
      {"C:\\Windows\\Chess", false},
      {"C:\\Users\\me\\Desktop", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Places p = TestPlaces();
    p.installDir = c.dir;
    EXPECT_EQ(!PlacesProblem(p).has_value(), c.ok) << c.dir;
  }
}

// One installed program: folders and files under kDir and its two shortcuts, plus an unrelated
// desktop shortcut and a file in C:\Other that must survive every test.
class RemovalTest : public ::testing::Test {
 protected:
  RemovalTest() {
    os.dirs = {"C:",
               "C:\\Games",
               kDir,
               "C:\\Games\\Chess\\bin",
               "C:\\Games\\Chess\\bin\\plugins",
               "C:\\Games\\Chess\\saves",
               "C:\\Games\\Chess\\docs",
               "C:\\Other",
               kDesktop,
               "C:\\Users\\me\\Start Menu",
               kPrograms,
               "C:\\Users\\me\\Start Menu\\Programs\\Chess"};
    for (const char* f : {"Uninst.exe", "uninst.xml", "chess.exe", "bin\\a.dll",
                          "bin\\plugins\\p.dll", "docs\\manual.txt"})
      os.files[std::string(kDir) + "\\" + f] = "x";
    os.files["C:\\Other\\keep.txt"] = "not ours";
    os.files["C:\\Users\\me\\Desktop\\Chess.lnk"] = "lnk";
    os.files["C:\\Users\\me\\Start Menu\\Programs\\Chess\\Chess.lnk"] = "lnk";
    os.files["C:\\Users\\me\\Desktop\\Other.lnk"] = "lnk";
    manifest.name = "Chess";
    catalogue::SetDefaultTexts(manifest.texts);
    // As the installation listed them, last added first: the script's shortcuts, then the
    // archive's files before their folders. "docs\manual.txt" came from a package without
    // folder entries.
    manifest.files = {"C:\\Users\\me\\Start Menu\\Programs\\Chess\\Chess.lnk",
                      "C:\\Users\\me\\Desktop\\Chess.lnk",
                      "docs\\manual.txt",
                      "saves\\",
                      "chess.exe",
                      "bin\\",
                      "bin\\plugins\\",
                      "bin\\plugins\\p.dll",
                      "bin\\a.dll"};
    // The entry is named after the program under kUninstallKey; each test sets its UninstallString
    // values as it needs.
    key = std::string(uninstall::kUninstallKey) + "\\Chess";
  }

  // Runs the removal on the fixture's state and records each progress callback as a Step, so tests
  // can check phase names and that counts only grow.
  RemovalReport Remove() {
    platform::Services s = os.services();
    return RemoveInstallation(manifest, places, s,
                              [&](const std::string& phase, size_t done, size_t total) {
                                steps.push_back({phase, done, total});
                              });
  }

  struct Step {
    std::string phase;
    size_t done, total;
  };
  FakePlatform os;
  Places places = TestPlaces();
  Manifest manifest;
  std::string key;
  std::vector<Step> steps;
};

// Both entries name this uninstaller, one bare and one quoted in another case, and both are
// expected to go, so the comparison ignores quotes and letter case.
TEST_F(RemovalTest, RemovesEverythingListedAndTheEntryOfThisUninstaller) {
  os.SetValue(RegRoot::LocalMachine, key, "UninstallString", "C:\\Games\\Chess\\Uninst.exe");
  os.SetValue(RegRoot::CurrentUser, key, "UninstallString", "\"c:\\games\\chess\\uninst.exe\"");
  RemovalReport r = Remove();

  EXPECT_TRUE(r.Complete());
  EXPECT_FALSE(r.installDirKept);
  // Of the program's files only the uninstaller stays, and the foreign file and shortcut are
  // untouched; docs is gone although only its file was listed.
  std::map<std::string, std::string> left = {{"C:\\Games\\Chess\\Uninst.exe", "x"},
                                             {"C:\\Other\\keep.txt", "not ours"},
                                             {"C:\\Users\\me\\Desktop\\Other.lnk", "lnk"}};
  EXPECT_EQ(os.files, left);
  EXPECT_EQ(os.dirs, (std::set<std::string>{"C:", "C:\\Games", kDir, "C:\\Other", kDesktop,
                                            "C:\\Users\\me\\Start Menu", kPrograms}))
      << "the program's Start-menu folder and the unlisted docs folder went too";
  EXPECT_EQ(r.entriesRemoved, (std::vector<RegRoot>{RegRoot::LocalMachine, RegRoot::CurrentUser}));
  // The fake stores keys under their lowercased path, so lookups lower the name first.
  EXPECT_FALSE(os.keys.count({RegRoot::LocalMachine, AsciiLower(key)}));
  EXPECT_EQ(FinalMessage(manifest, r, places), "Chess successfully removed from your computer");

  // Progress must open with the file phase, end with done equal to total, never move backwards and
  // pass through the shortcut phase on the way.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().phase, "Deleting files");
  EXPECT_EQ(steps.back().done, steps.back().total);
  bool shortcutsShown = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    shortcutsShown |= steps[i].phase == "Removing shortcuts...";
    if (i) {
      EXPECT_GE(steps[i].done, steps[i - 1].done);
    }
  }
  EXPECT_TRUE(shortcutsShown);
}

// Adds user files inside listed folders, a read-only and a locked program file, two lines pointing
// outside, and entries that name another uninstaller or nothing at all.
TEST_F(RemovalTest, KeepsUserFilesForeignEntriesAndWhatItMayNotTouch) {
  os.files["C:\\Games\\Chess\\saves\\mine.sav"] = "the user's";
  os.files["C:\\Games\\Chess\\notes.txt"] = "the user's";
  os.readOnly = {"C:\\Games\\Chess\\chess.exe"};  // read-only goes all the same
  os.locked = {"C:\\Games\\Chess\\bin\\a.dll"};
  manifest.files.push_back("..\\..\\Other\\keep.txt");
  manifest.files.push_back("C:\\Other\\keep.txt");
  manifest.texts.UNINSTALLREMOVEDMSG1 = "Removed:";
  os.SetValue(RegRoot::LocalMachine, key, "UninstallString", "C:\\Games\\Chess\\Uninst0.exe");
  os.SetValue(RegRoot::CurrentUser, key, "UninstallString", "");
  RemovalReport r = Remove();

  EXPECT_FALSE(r.Complete());
  EXPECT_EQ(os.files.count("C:\\Games\\Chess\\chess.exe"), 0u);
  EXPECT_EQ(os.files["C:\\Games\\Chess\\saves\\mine.sav"], "the user's");
  EXPECT_EQ(os.files["C:\\Other\\keep.txt"], "not ours");
  // Folders still holding files are kept in the order the manifest names them, and the locked file
  // is reported by its manifest line, not its full path.
  EXPECT_EQ(r.keptFolders,
            (std::vector<std::string>{"C:\\Games\\Chess\\saves", "C:\\Games\\Chess\\bin"}));
  EXPECT_EQ(r.failed, std::vector<std::string>{"bin\\a.dll"});
  ASSERT_EQ(r.refused.size(), 2u);
  EXPECT_EQ(r.refused[1].listed, "C:\\Other\\keep.txt");
  // notes.txt and the kept saves folder leave the installation folder in place, and FinalMessage
  // lists it after the other kept folders.
  EXPECT_TRUE(r.installDirKept);
  EXPECT_TRUE(r.entriesRemoved.empty()) << "entries of other uninstallers stay";
  EXPECT_TRUE(os.keys.count({RegRoot::LocalMachine, AsciiLower(key)}));

  // Kept folders, failures and refused lines each get their own block, the refused ones with their
  // reason in parentheses, and blank lines separate the blocks.
  EXPECT_EQ(FinalMessage(manifest, r, places),
            "Chess could not be removed completely.\r\n\r\n"
            "These folders still hold files and were kept:\r\n"
            "C:\\Games\\Chess\\saves\r\nC:\\Games\\Chess\\bin\r\nC:\\Games\\Chess\r\n\r\n"
            "These could not be removed:\r\nbin\\a.dll\r\n\r\n"
            "These were left alone:\r\n..\\..\\Other\\keep.txt (\"..\" in name)\r\n"
            "C:\\Other\\keep.txt (outside the installation folder)");

  // Without the failure the closing line is the manifest's own.
  r.failed.clear();
  // Kept folders and refused lines alone leave the success wording on the first line; only
  // failures bring in the incomplete heading, and UNINSTALLREMOVEDMSG1 goes before the name.
  const std::string message = FinalMessage(manifest, r, places);
  EXPECT_EQ(message.substr(0, message.find('\r')),
            "Removed: Chess successfully removed from your computer");
}

TEST_F(RemovalTest, FoldersListedBeforeTheirSubfoldersStillGo) {
  manifest.files = {"bin\\", "bin\\plugins\\", "bin\\plugins\\p.dll", "bin\\a.dll"};
  RemovalReport r = Remove();
  EXPECT_TRUE(r.Complete());
  EXPECT_FALSE(os.dirs.count("C:\\Games\\Chess\\bin"));
}

TEST_F(RemovalTest, ALinkGoesAndWhatItLeadsToStays) {
  // "data" is a link to a folder outside, "notes" one to a file outside: the names in the
  // folder stand for what they lead to.
  os.reparsePoints = {"C:\\Games\\Chess\\data", "C:\\Games\\Chess\\notes"};
  os.dirs.insert("C:\\Games\\Chess\\data");
  os.files["C:\\Games\\Chess\\notes"] = "secret";
  os.files["C:\\Games\\Chess\\data\\keep.txt"] = "not ours";
  manifest.files = {"notes", "data\\", "data\\keep.txt", "chess.exe"};
  RemovalReport r = Remove();

  // Both links are removed as links, in manifest order, while the file behind data stays and the
  // line naming it is refused rather than followed.
  EXPECT_EQ(os.removedLinks,
            (std::vector<std::string>{"C:\\Games\\Chess\\notes", "C:\\Games\\Chess\\data"}));
  EXPECT_EQ(os.files["C:\\Games\\Chess\\data\\keep.txt"], "not ours");
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].listed, "data\\keep.txt");
  EXPECT_EQ(r.refused[0].reason, "reached through a link");
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\chess.exe"));
}

// A second program shares the folder with its own uninstaller, manifest and registry entry; this
// copy's entry is named Chess (2) but still points to Uninst.exe.
TEST_F(RemovalTest, WhatAnotherProgramInTheFolderListsStays) {
  os.files["C:\\Games\\Chess\\go.exe"] = "x";
  os.files["C:\\Games\\Chess\\Uninst2.exe"] = "x";
  catalogue::TLanguageQMBasic texts;
  catalogue::SetDefaultTexts(texts);
  os.files["C:\\Games\\Chess\\uninst2.xml"] =
      uninstall::ManifestText("Go", texts, {"bin\\", "bin\\a.dll", "go.exe"});
  const std::string goKey = std::string(uninstall::kUninstallKey) + "\\Go";
  os.SetValue(RegRoot::LocalMachine, goKey, "UninstallString", "\"C:\\Games\\Chess\\Uninst2.exe\"");
  // This copy's entry has another name than the program's.
  os.SetValue(RegRoot::LocalMachine, key + " (2)", "UninstallString",
              "\"C:\\Games\\Chess\\Uninst.exe\"");
  // The other program's lines come back as full paths in reverse of the order they were written,
  // as manifests read back.
  places.keptForOthers = ItemsOfOtherPrograms(places, os);
  EXPECT_EQ(places.keptForOthers,
            (std::vector<std::string>{"C:\\Games\\Chess\\go.exe", "C:\\Games\\Chess\\bin\\a.dll",
                                      "C:\\Games\\Chess\\bin"}));
  RemovalReport r = Remove();

  // Shared lines count neither as failures nor as refusals, so removal stays Complete; they are
  // reported in manifest form, and the other program's files stay.
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.shared, (std::vector<std::string>{"bin\\", "bin\\a.dll"}));
  for (const char* kept : {"go.exe", "bin\\a.dll", "Uninst2.exe", "uninst2.xml"})
    EXPECT_TRUE(os.files.count(std::string(kDir) + "\\" + kept)) << kept;
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\chess.exe"));
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\uninst.xml"));
  // Only the entry whose UninstallString names this uninstaller goes, whatever its key name; Go's
  // entry stays.
  EXPECT_EQ(r.entriesRemoved, std::vector<RegRoot>{RegRoot::LocalMachine});
  EXPECT_FALSE(os.keys.count({RegRoot::LocalMachine, AsciiLower(key + " (2)")}));
  EXPECT_TRUE(os.keys.count({RegRoot::LocalMachine, AsciiLower(goKey)}));
  EXPECT_NE(FinalMessage(manifest, r, places)
                .find("These stay for another program installed in C:\\Games\\Chess:\r\nbin\\\r\n"
                      "bin\\a.dll"),
            std::string::npos)
      << FinalMessage(manifest, r, places);
}

// Goes through uninstall::ReadManifest on an empty fake and expects the same Missing message as
// the manifest test.
TEST(ManifestProblemMessageTest, NamesTheFileAndTheProblem) {
  FakePlatform os;
  const ManifestRead read = uninstall::ReadManifest(os, "C:\\Games\\Chess\\uninst.xml");
  EXPECT_EQ(ManifestProblemMessage(read, "C:\\Games\\Chess\\uninst.xml"),
            "The uninstall information C:\\Games\\Chess\\uninst.xml cannot be used: it cannot be "
            "found or read.\r\n\r\nNothing was removed.");
}

}  // namespace
}  // namespace qm::uninst
