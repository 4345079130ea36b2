#include <gtest/gtest.h>

#include "engines/readers.h"
#include "unit/engines/zip/zip_test_util.h"
#include "unit/install/ready_fixture.h"

namespace qm::install {
namespace {

using testing::Ready;

TEST(Finish, SpaceIsCheckedInWholeMegabytes) {
  struct {
    const char* size;
    std::optional<uint64_t> freeMB;
    bool installs;
  } cases[] = {
      {"1023", std::nullopt, true},  // less than 1 MB is never refused
      {"1024", std::nullopt, false},
      {"2048", 2, false},  // free must be greater
      {"2048", 3, true},
  };
  for (const auto& c : cases) {
    Ready r("p.rar", c.size);
    if (c.freeMB) {
      r.os.freeBytes["C:\\"] = *c.freeMB * 1024 * 1024 + 1000;
    } else {
      r.os.freeBytes.erase("C:\\");
    }
    r.installation->Start();
    EXPECT_EQ(r.CompletionShown(), c.installs) << c.size;
    if (!c.installs) {
      // The refusal names what is needed and what is free.
      const std::string free = c.freeMB ? std::to_string(*c.freeMB) + " MB" : std::string("0 KB");
      EXPECT_EQ(r.os.boxes.back(),
                "error:Setup|Not enough free disk space on target drive!\r\n\r\n"
                "Space requested: " +
                    std::to_string(std::stoi(c.size) / 1024) + " MB\r\nSpace available: " + free)
          << c.size;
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

// ZIP packages go through the real reader into a real folder. The disc is a folder of the
// temporary folder; the package's name, built with backslashes, is one file in it.
struct ZipReady : Ready {
  ZipReady(const std::vector<engines::zip::test::TestEntry>& entries,
           const std::string& script = "")
      : Ready("p.zip", "1", script, Disc()) {
    // On Windows the backslashes separate folders; elsewhere they are part of one file name.
    const std::filesystem::path path = engines::PathFromUtf8(packagePath);
    std::filesystem::create_directories(path.parent_path());
    engines::zip::test::WriteZip(path, entries);
    readers.zip = std::move(engines::BuiltinReaders().zip);
    target = tmp.utf8() + "/target";
    os.dirs.insert(target);
    installation->TypeFolder(target);
  }
  static std::string Disc() {
    static engines::zip::test::TempFolder discs;
    return discs.utf8() + "/disc" + std::to_string(++count);
  }
  static inline int count = 0;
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
  auto files = engines::zip::test::FilesUnder(r.tmp.path() / "target");
  EXPECT_EQ(files["bin/a.exe"], big);
  EXPECT_EQ(files["bin/b.dll"], "dll");
  EXPECT_EQ(files["readme.txt"], "hello");
  EXPECT_EQ(r.progress.files, (std::vector<std::string>{"bin\\a.exe", "bin\\b.dll", "readme.txt"}));
  EXPECT_EQ(r.progress.totalBar, 100);
  EXPECT_EQ(r.progress.currentBar, 100);
  // The package's own total replaced the catalogue's far too small size.
  EXPECT_EQ(r.installation->Progress().RequiredKB(), (300000 + 3 + 5) / 1024);
  EXPECT_TRUE(r.CompletionShown());
}

TEST(ZipPackage, FullUninstallListsFoldersOnceBeforeTheirFilesInTheManifest) {
  ZipReady r({{.name = "bin/a.exe", .data = "a"},
              {.name = "bin/b.dll", .data = "b"},
              {.name = "top.txt", .data = "t"}},
             "set uninstall: \"full\"");
  r.os.files[r.session.StartDir + "\\uninst.ex_"] = "MZ";
  r.installation->Start();
  const std::string manifest = r.os.files[r.target + "\\uninst.xml"];
  const size_t files = manifest.find("<FILES>");
  ASSERT_NE(files, std::string::npos) << manifest;
  // Listed in the order they were added (the folder once, before its files), written last first.
  EXPECT_EQ(manifest.substr(files),
            "<FILES>\r\n<COUNT>4</COUNT>\r\n<FILE>top.txt</FILE>\r\n<FILE>bin\\b.dll</FILE>\r\n"
            "<FILE>bin\\a.exe</FILE>\r\n<FILE>bin\\</FILE>\r\n</FILES>\r\n</UNINSTALL>\r\n");
  EXPECT_EQ(r.os.files[r.target + "\\Uninst.exe"], "MZ");
  EXPECT_TRUE(r.CompletionShown());
}

TEST(ZipPackage, AnEntryThatFailsStopsTheInstallationWithItsName) {
  ZipReady r({{.name = "a.txt", .data = "aaaa"},
              {.name = "bad.bin", .data = "bbbb", .badCrc = true},
              {.name = "c.txt", .data = "cccc"}});
  r.installation->Start();
  ASSERT_FALSE(r.os.boxes.empty());
  EXPECT_EQ(r.os.boxes.back().rfind("error:Setup|The package is damaged: bad.bin", 0), 0u)
      << r.os.boxes.back();
  auto files = engines::zip::test::FilesUnder(r.tmp.path() / "target");
  EXPECT_EQ(files.count("a.txt"), 1u);  // what was extracted stays
  EXPECT_EQ(files.count("bad.bin"), 0u);
  EXPECT_EQ(files.count("c.txt"), 0u);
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
    auto files = engines::zip::test::FilesUnder(r.tmp.path() / "target");
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{{"a.txt", "aaaa"}, {"data", "in the way"}}));
    EXPECT_FALSE(r.CompletionShown());
    EXPECT_TRUE(r.main.visible);
  }
}

}  // namespace
}  // namespace qm::install
