#include <gtest/gtest.h>

#include <chrono>

#include "engines/readers.h"
#include "unit/engines/zip/zip_test_util.h"
#include "unit/install/ready_fixture.h"
#include "unit/platform/disk_files.h"

namespace qm::install {
namespace {

using testing::Ready;

TEST(Finish, SpaceIsCheckedInBytesWithTheUninstallSupport) {
  const uint64_t kMB = 1024 * 1024;
  const std::string full = "set uninstall: \"full\"";
  struct {
    const char* size;
    std::optional<uint64_t> free;
    std::string script;
    bool installs;
  } cases[] = {
      {"1023", std::nullopt, "", true},  // a drive that cannot tell: under 1 MB is never refused
      {"1024", std::nullopt, "", false},
      {"2048", 2 * kMB + 1, "", true},
      {"2048", 2 * kMB, "", false},   // free must be more
      {"100", 20 * 1024, "", false},  // less than a megabyte is checked as well
      // The uninstaller (500,000 bytes on the disc) and its manifest count.
      {"100", 100 * 1024 + 400000, full, false},
      {"100", 100 * 1024 + 600000, full, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.script);
    Ready r("p.rar", c.size, c.script);
    r.os.files["D:\\uninst.ex_"] = std::string(500000, 'u');
    if (c.free) {
      r.os.freeBytes["C:\\"] = *c.free;
    } else {
      r.os.freeBytes.erase("C:\\");
    }
    r.installation->Start();
    EXPECT_EQ(r.CompletionShown(), c.installs);
    if (!c.installs) {
      // The refusal names the space needed and the space free.
      EXPECT_EQ(
          r.os.boxes.back().rfind(
              "error:Setup|" + r.cat.LanguageTexts.DISKFREELOW + "\r\n\r\nSpace requested: ", 0),
          0u)
          << r.os.boxes.back();
      EXPECT_TRUE(r.os.created.empty()) << "nothing is written";
      EXPECT_TRUE(r.dest.visible);
      EXPECT_TRUE(r.dest.editable);
    }
  }
  // The drive of the folder counts, not the drive the window was opened with.
  Ready r("p.rar", "2048");
  r.os.freeBytes["T:\\"] = 2 * 1024 * 1024;
  r.installation->TypeFolder("T:\\Chess");
  r.installation->Start();
  EXPECT_NE(r.os.boxes.back().find("Space available: 2 MB"), std::string::npos);
  EXPECT_TRUE(r.os.created.empty());
}

// A folder that cannot be used is refused before anything is made, with the reason, and the
// field can be corrected after every refusal.
TEST(Finish, AnUnusableFolderIsRefusedBeforeAnythingIsMade) {
  Ready r("p.rar");
  r.os.driveKinds["Q:\\"] = platform::DriveType::NoRootDir;
  for (const char* folder :
       {"C:\\Bad|Name<x>", "Q:\\Chess", "Chess", "C:\\", "C:\\NUL", "\\\\far\\away\\Chess"}) {
    r.os.boxes.clear();
    r.installation->TypeFolder(folder);
    r.installation->Start();
    ASSERT_EQ(r.os.boxes.size(), 1u) << folder;
    EXPECT_EQ(r.os.boxes[0].find("error:Setup|Not enough"), std::string::npos) << r.os.boxes[0];
    EXPECT_EQ(r.os.boxes[0].find("Unable to create"), std::string::npos) << r.os.boxes[0];
    EXPECT_TRUE(r.dest.editable) << folder;
    EXPECT_TRUE(r.dest.visible) << folder;
    EXPECT_TRUE(r.os.created.empty()) << folder;
    EXPECT_TRUE(r.package.calls.empty()) << folder;
    EXPECT_EQ(r.installation->State().outcome, Outcome::Refused) << folder;
  }
  // Corrected, it installs.
  r.installation->TypeFolder("C:\\Chess");
  r.installation->Start();
  EXPECT_TRUE(r.CompletionShown());
}

TEST(Finish, AFolderAnotherInstallationWritesIntoIsRefused) {
  Ready r("p.rar");
  r.os.heldFolders.insert("c:\\chess");
  r.installation->Start();
  EXPECT_EQ(r.os.boxes.back(),
            "error:Setup|Another installation is writing into C:\\Chess at this moment. Please "
            "wait until it has finished, or choose another folder.");
  EXPECT_EQ(r.installation->State().outcome, Outcome::Refused);
  EXPECT_TRUE(r.os.created.empty());
  EXPECT_TRUE(r.package.calls.empty());

  // Once the other has finished, this one goes ahead, and holds the folder while it runs.
  r.os.heldFolders.clear();
  r.package.beforeEntry = [&](const std::string&, engines::PackageQuestions&) {
    EXPECT_EQ(r.os.heldFolders, std::set<std::string>{"c:\\chess"});
  };
  r.package.entries = {{"a.txt", 1}};
  r.installation->Start();
  EXPECT_TRUE(r.CompletionShown());
  EXPECT_TRUE(r.os.heldFolders.empty());
}

TEST(Finish, TheDestinationFolderIsTrimmedAndCreated) {
  Ready r("p.rar");
  r.installation->TypeFolder("C:\\Games\\Chess\\");
  r.installation->Start();
  EXPECT_EQ(r.dest.folder, "C:\\Games\\Chess");
  EXPECT_EQ(r.os.created, (std::vector<std::string>{"C:\\Games", "C:\\Games\\Chess"}));
  EXPECT_TRUE(r.CompletionShown());
  EXPECT_EQ(r.package.calls, (std::vector<std::string>{"open D:\\Data\\p.rar", "list",
                                                       "extract to C:\\Games\\Chess"}));
  EXPECT_TRUE(r.main.visible);
  EXPECT_FALSE(r.progress.visible);
}

TEST(Finish, AFolderThatCannotBeCreatedIsReported) {
  Ready r("p.rar");
  r.installation->TypeFolder("Q:\\Chess");  // a drive the system knows but cannot write to
  r.installation->Start();
  EXPECT_EQ(r.os.boxes.back(), "error:Setup|Unable to create the directory Q:\\Chess");
  EXPECT_TRUE(r.dest.editable);
  EXPECT_TRUE(r.package.calls.empty());

  r.os.accessDenied = true;
  r.installation->Start();
  EXPECT_NE(r.os.boxes.back().find("You do not have the rights to create a folder there"),
            std::string::npos);
}

TEST(Finish, CompletionMessageAndItsSwitches) {
  {
    Ready r("p.rar");
    r.installation->Start();
    EXPECT_EQ(r.os.boxes.back(), "Setup|Done extracting Chess !");
    // Finishing happens once per installation.
    EXPECT_EQ(r.os.boxes.size(), 1u);
  }
  {
    Ready r("p.rar", "10", "disable window: \"finishmsgbox unpack\"\r\nset finishtext: \"Enjoy\"");
    r.installation->Start();
    EXPECT_TRUE(r.os.boxes.empty());
    EXPECT_EQ(r.progress.shown, 0);  // no progress window either
  }
  {
    Ready r("p.rar", "10", "set finishtext: \"Have fun{newline}now\"");
    r.installation->Start();
    EXPECT_EQ(r.os.boxes.back(), "Setup|Done extracting Chess !\r\n\r\nHave fun\r\nnow");
  }
}

// ZIP packages go through the real reader into a real folder: the disc and the folder to
// install into are in the temporary folder, and the installation's files are the real ones.
struct ZipReady : Ready {
  ZipReady(const std::vector<engines::zip::test::TestEntry>& entries,
           const std::string& script = "")
      : Ready("p.zip", "1", script, Disc()) {
    // The reader opens the package's path as it is; the installation's files read "\" as a
    // separator everywhere. Elsewhere than on Windows these are two files.
    for (const std::filesystem::path& path :
         {engines::PathFromUtf8(packagePath), testing::DiskFiles::P(packagePath)}) {
      std::filesystem::create_directories(path.parent_path());
      engines::zip::test::WriteZip(path, entries);
    }
    readers.zip = std::move(engines::BuiltinReaders().zip);
    files = &disk;
    Make();
    installation->SetJournalFolder(tmp.utf8() + "/journals");
    Begin("Chess");
    installation->Activate();
    target = tmp.utf8() + "/target";
    installation->TypeFolder(target);
  }
  static std::string Disc() {
    static engines::zip::test::TempFolder discs;
    return discs.utf8() + "/disc" + std::to_string(++count);
  }
  std::map<std::string, std::string> Installed() {
    return engines::zip::test::FilesUnder(tmp.path() / "target");
  }
  static inline int count = 0;
  testing::DiskFiles disk{os};
  engines::zip::test::TempFolder tmp;
  std::string target;
};

TEST(ZipPackage, FilesInFoldersAreWrittenAndTheBarsReachTheEnd) {
  std::string big(300000, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ZipReady r({{.name = "bin/a.exe", .data = big, .deflate = true},
              {.name = "bin/b.dll", .data = "dll"},
              {.name = "readme.txt", .data = "hello"}});
  r.progress.files.clear();
  r.installation->Start();
  auto files = r.Installed();
  EXPECT_EQ(files["bin/a.exe"], big);
  EXPECT_EQ(files["bin/b.dll"], "dll");
  EXPECT_EQ(files["readme.txt"], "hello");
  EXPECT_EQ(r.progress.files, (std::vector<std::string>{"bin\\a.exe", "bin\\b.dll", "readme.txt"}));
  EXPECT_EQ(r.progress.totalBar, 100);
  EXPECT_EQ(r.progress.currentBar, 100);
  // The package's own total replaced the catalogue's far too small size.
  EXPECT_EQ(r.installation->Progress().RequiredKB(), (300000 + 3 + 5) / 1024);
  EXPECT_TRUE(r.CompletionShown());
  // Committed: no journal is left.
  EXPECT_TRUE(engines::zip::test::FilesUnder(r.tmp.path() / "journals").empty());
}

TEST(ZipPackage, FullUninstallListsFoldersOnceBeforeTheirFilesInTheManifest) {
  ZipReady r({{.name = "bin/a.exe", .data = "a"},
              {.name = "bin/b.dll", .data = "b"},
              {.name = "top.txt", .data = "t"}},
             "set uninstall: \"full\"");
  r.disk.WriteFile(r.session.StartDir + "\\uninst.ex_", "MZ");
  r.installation->Start();
  std::string manifest, uninstaller;
  r.disk.ReadFile(r.target + "\\uninst.xml", manifest);
  const size_t files = manifest.find("<FILES>");
  ASSERT_NE(files, std::string::npos) << manifest;
  // Listed in the order they were added (the folder once, before its files), written last first.
  EXPECT_EQ(manifest.substr(files),
            "<FILES>\r\n<COUNT>4</COUNT>\r\n<FILE>top.txt</FILE>\r\n<FILE>bin\\b.dll</FILE>\r\n"
            "<FILE>bin\\a.exe</FILE>\r\n<FILE>bin\\</FILE>\r\n</FILES>\r\n</UNINSTALL>\r\n");
  r.disk.ReadFile(r.target + "\\Uninst.exe", uninstaller);
  EXPECT_EQ(uninstaller, "MZ");
  EXPECT_TRUE(r.CompletionShown());
}

// The real reader and writer over a folder that holds a file of the user's and an older copy
// of one of the package's files: the entry that fails undoes everything, and the folder is as
// it was, the replaced file with its bytes, time and read-only mark.
TEST(ZipPackage, AnEntryThatFailsUndoesTheInstallationOverTheFolderAsItWas) {
  ZipReady r({{.name = "a.txt", .data = "aaaa"},
              {.name = "lib/old.dll", .data = "new"},
              {.name = "lib/new/deep.txt", .data = "deep"},
              {.name = "bad.bin", .data = "bbbb", .badCrc = true},
              {.name = "c.txt", .data = "cccc"}});
  namespace fs = std::filesystem;
  const fs::path target = r.tmp.path() / "target";
  fs::create_directories(target / "lib");
  engines::zip::test::WriteAll(target / "mine.txt", "the user's");
  engines::zip::test::WriteAll(target / "lib" / "old.dll", "old");
  const auto oldTime = fs::last_write_time(target / "lib" / "old.dll") - std::chrono::hours(48);
  fs::last_write_time(target / "lib" / "old.dll", oldTime);
  fs::permissions(target / "lib" / "old.dll",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  r.installation->Start();
  ASSERT_EQ(r.os.boxes.size(), 1u);
  EXPECT_EQ(r.os.boxes[0].rfind("error:Setup|The package is damaged: bad.bin", 0), 0u)
      << r.os.boxes[0];
  EXPECT_TRUE(EndsWith(r.os.boxes[0], " The installation has been undone.")) << r.os.boxes[0];
  EXPECT_EQ(r.Installed(), (std::map<std::string, std::string>{{"mine.txt", "the user's"},
                                                               {"lib/old.dll", "old"}}));
  EXPECT_FALSE(fs::exists(target / "lib" / "new"));
  EXPECT_EQ(fs::last_write_time(target / "lib" / "old.dll"), oldTime);
  EXPECT_TRUE(r.disk.IsReadOnly(r.target + "/lib/old.dll"));
  EXPECT_TRUE(engines::zip::test::FilesUnder(r.tmp.path() / "journals").empty());
  EXPECT_FALSE(r.CompletionShown());
  EXPECT_TRUE(r.main.visible);
}

TEST(ZipPackage, AWriteErrorWhereTheEntryDoesNotFitIsReportedAsAFullDisk) {
  // A file where the entry's folder should go makes the write fail; whether the drive had
  // room for the entry decides what the message says.
  const std::string big(100000, 'x');
  struct {
    uint64_t free;
    const char* message;
  } cases[] = {
      {99999, "error:Setup|Not enough disk space to write data\\big.bin"},
      {100u << 20, "error:Setup|Unable to write data\\big.bin: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    ZipReady r({{.name = "a.txt", .data = "aaaa"}, {.name = "data/big.bin", .data = big}});
    std::filesystem::create_directories(r.tmp.path() / "target");
    engines::zip::test::WriteAll(r.tmp.path() / "target" / "data", "in the way");
    r.os.freeBytes[r.target + "\\"] = c.free;
    r.installation->Start();
    ASSERT_EQ(r.os.boxes.size(), 1u);
    EXPECT_EQ(r.os.boxes[0].rfind(c.message, 0), 0u) << r.os.boxes[0];
    // Undone: only the file that was in the way is left.
    EXPECT_EQ(r.Installed(), (std::map<std::string, std::string>{{"data", "in the way"}}));
    EXPECT_FALSE(r.CompletionShown());
    EXPECT_TRUE(r.main.visible);
  }
}

}  // namespace
}  // namespace qm::install
