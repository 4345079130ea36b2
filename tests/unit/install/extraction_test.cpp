#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "engines/readers.h"
#include "unit/engines/small_disk.h"
#include "unit/engines/zip/zip_test_util.h"
#include "unit/install/ready_fixture.h"
#include "unit/platform/disk_files.h"

namespace qm::install {
namespace {

using engines::zip::test::Noise;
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

// While a package is unpacked the windows stay live, but messages are not looked for at every
// entry: 50 times a second, by the installation's clock.
TEST(ZipPackage, MessagesAreProcessedFiftyTimesASecondWhileUnpacking) {
  std::vector<engines::zip::test::TestEntry> entries;
  for (int i = 0; i < 100; ++i) entries.push_back({.name = "f" + std::to_string(i), .data = "x"});
  ZipReady r(entries);
  double now = 0;
  r.installation->SetClock([&] { return now; });
  int pumpedAtFirst = -1, pumpedAtLast = -1;
  r.progress.onFileBytes = [&] {
    if (pumpedAtFirst < 0) pumpedAtFirst = r.os.pumped;
    pumpedAtLast = r.os.pumped;
    now += 0.004;  // each file takes 4 ms: 0.4 s in all
  };
  r.installation->Start();
  ASSERT_TRUE(r.CompletionShown());
  const int pumped = pumpedAtLast - pumpedAtFirst;
  EXPECT_GE(pumped, 18);
  EXPECT_LE(pumped, 21);
}

// The ZIP reader decodes and writes entries on several threads. A large first entry keeps one
// of them busy while the others finish the entries after it, so the files are done out of
// order; the installation must still see them, and list them, in the package's order.
TEST(ZipPackage, ParallelEntriesAreShownAndListedInThePackagesOrder) {
  std::vector<engines::zip::test::TestEntry> entries;
  entries.push_back({.name = "data/first.bin", .data = Noise(3 << 20, 1), .deflate = true});
  entries.push_back({.name = "docs/", .data = ""});
  for (int i = 0; i < 30; ++i) {
    const std::string folder = i % 3 == 0 ? "" : (i % 3 == 1 ? "data/" : "docs/");
    entries.push_back({.name = folder + "f" + std::to_string(i) + ".bin",
                       .data = Noise(4096 * (i + 2), 100 + i),
                       .deflate = i % 2 == 0});
  }
  ZipReady r(entries, "set uninstall: \"full\"");
  ASSERT_TRUE(r.disk.WriteFile(r.session.StartDir + "\\uninst.ex_", "MZ"));
  r.progress.fileBytes.clear();
  r.installation->Start();
  ASSERT_TRUE(r.CompletionShown());

  // The files and their progress, one after the other: each file's count ends at its size
  // before the next file is shown (progress of another entry would push it past its size).
  std::vector<std::string> expectedNames, list;
  for (const auto& e : entries) {
    std::string name = e.name;
    for (char& c : name)
      if (c == '/') c = '\\';
    const bool folder = name.back() == '\\';
    if (folder) name.pop_back();
    expectedNames.push_back(name);
    // The uninstall list: a folder once, before its first file.
    const size_t slash = folder ? name.size() : name.rfind('\\');
    if (slash != std::string::npos) {
      const std::string dir = name.substr(0, slash) + "\\";
      if (std::find(list.begin(), list.end(), dir) == list.end()) list.push_back(dir);
    }
    if (!folder) list.push_back(name);
  }
  std::vector<std::string> shownNames;
  for (const auto& [name, bytes] : r.progress.fileBytes) {
    shownNames.push_back(name);
    if (name == "docs") continue;
    const size_t of = bytes.find(" of ");
    ASSERT_NE(of, std::string::npos) << name << ": " << bytes;
    EXPECT_EQ(bytes.substr(0, of), bytes.substr(of + 4)) << name;
  }
  EXPECT_EQ(shownNames, expectedNames);

  std::string manifest;
  ASSERT_TRUE(r.disk.ReadFile(r.target + "\\uninst.xml", manifest));
  std::string expectedFiles = "<FILES>\r\n<COUNT>" + std::to_string(list.size()) + "</COUNT>\r\n";
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    expectedFiles += "<FILE>" + *it + "</FILE>\r\n";
  const size_t files = manifest.find("<FILES>");
  ASSERT_NE(files, std::string::npos) << manifest;
  EXPECT_EQ(manifest.substr(files), expectedFiles + "</FILES>\r\n</UNINSTALL>\r\n");

  auto written = engines::zip::test::FilesUnder(r.tmp.path() / "target");
  for (const auto& e : entries) {
    if (e.name.back() == '/') continue;
    EXPECT_EQ(written[e.name], e.data) << e.name;
  }
}

// Cancel while a large entry is unpacked and the other threads have finished, or are writing,
// the entries after it: nothing of it or after it is left, not even a temporary file, and the
// undo takes the files before it too.
TEST(ZipPackage, CancelDuringParallelExtractionLeavesNoPartialFile) {
  std::vector<engines::zip::test::TestEntry> entries = {
      {.name = "a.txt", .data = "aaaa"},
      {.name = "big.bin", .data = Noise(4 << 20, 7), .deflate = true}};
  for (int i = 0; i < 20; ++i)
    entries.push_back({.name = "after/" + std::to_string(i) + ".bin", .data = Noise(50000, i)});
  entries.push_back({.name = "last.bin", .data = Noise(3 << 20, 8)});
  ZipReady r(entries);
  r.prompts.defaultNoAnswers = {true};  // Yes, cancel
  // A folder that was there: the undo keeps it, so whatever is left in it shows.
  std::filesystem::create_directories(r.tmp.path() / "target");
  r.progress.onFileBytes = [&] {
    if (r.progress.currentFile == "big.bin") r.installation->Cancel();
  };
  r.installation->Start();
  EXPECT_EQ(r.installation->State().outcome, Outcome::Cancelled);
  EXPECT_TRUE(r.os.boxes.empty());
  EXPECT_EQ(r.progress.files.back(), "big.bin");
  // Names and sizes: the files of the package are too large to show.
  std::string listing;
  for (const auto& [name, data] : engines::zip::test::FilesUnder(r.tmp.path() / "target"))
    listing += name + " " + std::to_string(data.size()) + "\n";
  EXPECT_EQ(listing, "");
}

#ifdef __linux__
// A disk that fills while several entries are written at once: every one of them meets the
// full disk, and the user is told once, of the first in the package's order. (An entry that
// fits could meet the disk filled by another one that does not, so none fits here.)
TEST(ZipPackage, AFullDiskDuringParallelExtractionIsReportedOnce) {
  std::vector<engines::zip::test::TestEntry> entries;
  for (int i = 1; i <= 4; ++i)
    entries.push_back({.name = "big" + std::to_string(i) + ".bin", .data = Noise(300000, i)});
  entries.push_back({.name = "z.txt", .data = "zzzz"});
  ZipReady r(entries);
  const std::filesystem::path target = r.tmp.path() / "target";
  std::filesystem::create_directories(target);
  std::optional<std::string> got = engines::testing::OnSmallDisk(target, 256 * 1024, [&] {
    r.installation->Start();
    std::string out;
    for (const std::string& box : r.os.boxes) out += box + "\n";
    return out + engines::testing::Listing(target);
  });
  if (!got) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(*got,
            "error:Setup|Not enough disk space to write big1.bin The installation has been "
            "undone.\n");
}
#endif  // __linux__

}  // namespace
}  // namespace qm::install
