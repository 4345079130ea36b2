// Unpacking through the package readers, the same for every kind of package: events, the
// progress display, the messages for every failure, cancel and the questions a package asks.
#include <gtest/gtest.h>

#include <algorithm>

#include "install/progress.h"
#include "unit/install/ready_fixture.h"

namespace qm::install {
namespace {

using engines::Failure;
using engines::PackageKind;
using engines::WriteFailure;
using testing::Failed;
using testing::Ready;

// The suffix of every error box when a failed installation is rolled back.
constexpr char kUndone[] = " The installation has been undone.";

// True when the fake package recorded writing this entry.
bool Wrote(const Ready& r, const std::string& name) {
  return std::count(r.package.calls.begin(), r.package.calls.end(), "wrote " + name) > 0;
}

TEST(Packages, EntriesAreUnpackedInOrderWithTheirProgressAndListedForTheUninstaller) {
  Ready r("p.rar", "", "set uninstall: \"full\"");
  // Each entry is a name, its size in bytes, the blocks written one at a time, and a folder flag.
  r.package.entries = {
      {"bin/a.exe", 4096, {2048, 2048}}, {"bin", 0, {}, true}, {"readme.txt", 10, {10}}};
  r.installation->Activate();  // lists it: 4 KB
  // Clears what listing at Activate recorded, so only Start's calls and files are checked.
  r.package.calls.clear();
  r.progress.files.clear();
  // Puts the disc's uninst.ex_ in place before Start, since the program asks for a full uninstall.
  r.os.files[r.session.StartDir + "uninst.ex_"] = "MZ";
  r.installation->Start();
  // Start opens, lists and extracts to C:\Chess, then writes one entry at a time in package order.
  EXPECT_EQ(r.package.calls,
            (std::vector<std::string>{"open D:\\Data\\p.rar", "list", "extract to C:\\Chess",
                                      "wrote bin/a.exe", "wrote bin", "wrote readme.txt"}));
  EXPECT_EQ(r.progress.files, (std::vector<std::string>{"bin\\a.exe", "bin", "readme.txt"}));
  // Each block is rounded on its own: 2048 → 2 KB twice, and the 10-byte block → 0 KB, which gives
  // 4.
  EXPECT_EQ(r.installation->Progress().TotalDone(), 4);  // kilobytes, each block on its own
  EXPECT_EQ(r.progress.totalBar, 100);
  // RAR entries are listed as stored, folders too, and written last-added first.
  const std::string manifest = r.os.files["C:\\Chess\\uninst.xml"];
  // The manifest counts all 3 entries, the folder included, in the reverse order of writing, with
  // backslashes in the paths.
  EXPECT_NE(manifest.find("<COUNT>3</COUNT>\r\n<FILE>readme.txt</FILE>\r\n<FILE>bin</FILE>\r\n"
                          "<FILE>bin\\a.exe</FILE>"),
            std::string::npos)
      << manifest;
  EXPECT_TRUE(r.CompletionShown());
  EXPECT_TRUE(r.main.visible);
  EXPECT_EQ(r.installation->State().outcome, Outcome::Done);
}

// One table for every kind: the reader's failure, and what the user is told.
TEST(Packages, EveryFailureEndsTheInstallationWithItsMessage) {
  struct Case {
    const char* file;
    Failure failure;
    WriteFailure write = WriteFailure::kNone;
    const char* message;
    const char* entry = "b.txt";  // "" for the package as a whole
    const char* reason = "";
    // The default leaves room for b.txt's 10 bytes; cases with 9 leave one byte short, so RAR
    // write and create failures read as a lack of disk space, while read-only still says it cannot
    // overwrite.
    uint64_t freeInFolder = 1000;  // bytes; b.txt needs 10
  } cases[] = {
      {"p.rar",
       Failure::kDamaged,
       {},
       "An Error occured during extracting of b.txt!\r\n"
       "RARProcessFile: 12"},
      {"p.rar", Failure::kWrongPassword, {}, "Wrong password for p.rar"},
      {"p.rar", Failure::kPasswordNeeded, {}, "A password is needed for p.rar"},
      {"p.rar", Failure::kWrite, WriteFailure::kWrite, "Unable to write b.txt"},
      {"p.rar", Failure::kWrite, WriteFailure::kWrite, "Not enough disk space to write b.txt",
       "b.txt", "", 9},
      {"p.rar", Failure::kWrite, WriteFailure::kCreate, "Not enough disk space to write b.txt",
       "b.txt", "", 9},
      {"p.rar", Failure::kWrite, WriteFailure::kCreate, "Unable to create b.txt"},
      {"p.rar", Failure::kWrite, WriteFailure::kReadOnly, "Unable to overwrite C:\\Chess\\b.txt!",
       "b.txt", "", 9},
      {"p.rar", Failure::kMissingVolume, {}, "Unable to open the next volume of p.rar for b.txt"},
      {"p.rar", Failure::kCannotOpen, {}, "Unable to read p.rar while extracting b.txt"},
      {"p.rar", Failure::kUnsupported, {}, "Unsupported compression method in b.txt"},
      {"p.rar",
       Failure::kUnsafeName,
       {},
       "Refused to write b.txt: device name",
       "b.txt",
       "device name"},
      {"p.rar", Failure::kDamaged, {}, "Header file broken!", ""},
      {"p.zip",
       Failure::kDamaged,
       {},
       "The package is damaged: b.txt cannot be extracted (CRC)",
       "b.txt",
       "CRC"},
      {"p.zip", Failure::kWrongPassword, {}, "Wrong password for b.txt"},
      {"p.zip", Failure::kPasswordNeeded, {}, "A password is needed for b.txt"},
      {"p.zip", Failure::kUnsafeName, {}, "Refused to write b.txt: outside", "b.txt", "outside"},
      {"p.zip", Failure::kWrite, WriteFailure::kDiskFull, "Not enough disk space to write b.txt"},
      {"p.zip", Failure::kWrite, WriteFailure::kReadOnly, "Unable to write b.txt: read-only",
       "b.txt", "read-only"},
      {"p.zip", Failure::kUnsupported, {}, "Unsupported compression method in b.txt"},
      {"p.zip",
       Failure::kDamaged,
       {},
       "Unable to extract D:\\Data\\p.zip: bad directory",
       "",
       "bad directory"},
      {"p.ace", Failure::kDamaged, {}, "CRC-check error"},
      {"p.ace", Failure::kWrite, WriteFailure::kWrite, "error writing b.txt"},
      {"p.ace", Failure::kWrite, WriteFailure::kDiskFull, "not enough space to extract b.txt"},
      {"p.ace", Failure::kWrite, WriteFailure::kCreate, "error opening b.txt for writing"},
      {"p.ace", Failure::kWrongPassword, {}, "wrong password for b.txt"},
      {"p.ace", Failure::kUnsupported, {}, "compression method not known to this Dll version"},
      {"p.ace", Failure::kNoMemory, {}, "Error: not enough memory"},
      {"p.ace", Failure::kDamaged, {}, "archive D:\\Data\\p.ace is broken", ""},
      {"p.ace", Failure::kCannotOpen, {}, "error reading from archive D:\\Data\\p.ace"},
      {"p.ace",
       Failure::kUnsafeName,
       {},
       "Refused to write b.txt: device name",
       "b.txt",
       "device name"},
      {"p.ace",
       Failure::kMissingVolume,
       {},
       "The installation of Chess is incomplete: the package could not be extracted completely."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.message);
    Ready r(c.file);
    // The free space the fake reports for the destination folder.
    r.os.freeBytes["C:\\Chess\\"] = c.freeInFolder;
    r.package.entries = {{"a.txt", 1, {1}}, {"b.txt", 10, {10}}, {"c.txt", 1, {1}}};
    r.package.failures["b.txt"] = Failed(c.failure, c.write, c.reason);
    // With no entry named, the failure moves from b.txt to listing, so the package fails as a
    // whole.
    if (std::string(c.entry).empty()) {
      // The package as a whole: its headers cannot be read.
      r.package.failures.clear();
      r.package.listResult = Failed(c.failure, {}, c.reason);
    }
    r.installation->Start();
    // Exactly one box: the failure text and the undo sentence.
    EXPECT_EQ(r.os.boxes,
              std::vector<std::string>{std::string("error:Setup|") + c.message + kUndone});
    // Unpacking stops at b.txt, so c.txt after it is never written.
    EXPECT_FALSE(Wrote(r, "c.txt"));
    EXPECT_TRUE(r.main.visible);
    EXPECT_FALSE(r.progress.visible);
    EXPECT_FALSE(r.dest.visible);
    EXPECT_TRUE(r.installation->State().stopped);
    EXPECT_EQ(r.installation->State().outcome, Outcome::Failed);
  }
}

TEST(Packages, APackageThatCannotBeOpenedSaysWhy) {
  struct {
    const char* file;
    Failure failure;
    const char* message;
  } cases[] = {
      {"p.rar", Failure::kNotAnArchive,
       "Unable to open rar archive: File is not valid RAR archive!"},
      {"p.rar", Failure::kCannotOpen, "Unable to open rar archive: File open error!"},
      {"p.ace", Failure::kCannotOpen, "could not open archive D:\\Data\\p.ace for reading"},
      {"p.ace", Failure::kNotAnArchive, "file is not an ACE archive: D:\\Data\\p.ace"},
      {"p.zip", Failure::kNotAnArchive, "Unable to extract D:\\Data\\p.zip: no ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Ready r(c.file);
    // The reason "no ZIP" shows only in the ZIP text; the RAR and ACE texts leave it out.
    r.package.openResult = Failed(c.failure, {}, "no ZIP");
    r.installation->Start();
    EXPECT_EQ(r.os.boxes,
              std::vector<std::string>{std::string("error:Setup|") + c.message + kUndone});
    EXPECT_FALSE(r.CompletionShown());
    EXPECT_TRUE(r.main.visible);
  }
}

// One table for every kind: Cancel, once confirmed, stops at once, leaves the rest unwritten,
// and only RAR packages say that they stopped.
TEST(Packages, CancelStopsTheInstallationAndOnlyRarSaysSo) {
  for (const char* file : {"p.rar", "p.zip", "p.ace"}) {
    SCOPED_TRACE(file);
    Ready r(file);
    r.package.entries = {{"a.txt", 1, {1}}, {"b.txt", 2, {1, 1}}, {"c.txt", 1, {1}}};
    // Answers yes to the question that confirms the cancel.
    r.prompts.defaultNoAnswers = {true};
    // Cancel is pressed just before b.txt, so a.txt is written and nothing after it.
    r.package.beforeEntry = [&](const std::string& name, engines::PackageQuestions&) {
      if (name == "b.txt") {
        r.installation->Cancel();
        r.installation->Cancel();  // a second press does nothing more
      }
    };
    r.installation->Start();
    EXPECT_TRUE(Wrote(r, "a.txt"));
    EXPECT_FALSE(Wrote(r, "b.txt"));
    EXPECT_FALSE(Wrote(r, "c.txt"));
    // RAR packages show the catalogue's cancel message; ZIP and ACE show no box.
    if (testing::KindOf(file) == PackageKind::kRar) {
      EXPECT_EQ(r.os.boxes, std::vector<std::string>{"Setup|" + r.cat.LanguageTexts.CANCELMSG});
    } else {
      EXPECT_TRUE(r.os.boxes.empty());
    }
    EXPECT_FALSE(r.progress.cancelEnabled);
    EXPECT_TRUE(r.main.visible);
    EXPECT_FALSE(r.progress.visible);
    EXPECT_EQ(r.installation->State().outcome, Outcome::Cancelled);
    // Only the one confirmation was asked, even though Cancel was pressed twice.
    EXPECT_EQ(r.prompts.asked.size(), 1u);

    // The next installation starts clean.
    r.package.beforeEntry = nullptr;
    // The same installation runs again; cancelRequested must have been cleared and Cancel enabled
    // again, or the run would stop at once.
    r.Begin("Chess");
    r.installation->Activate();
    r.installation->Start();
    EXPECT_FALSE(r.installation->State().cancelRequested);
    EXPECT_TRUE(r.progress.cancelEnabled);
    EXPECT_TRUE(r.CompletionShown());
  }
}

TEST(Packages, OnlyAcePackagesAskForVolumesAndPasswords) {
  for (const char* file : {"p.ace", "p.rar", "p.zip"}) {
    SCOPED_TRACE(file);
    Ready r(file);
    // ACE asks three volume questions: the first gets yes, the second no, and the third finds no
    // answer queued and so gets no. Two passwords are queued: "1234", then none.
    r.prompts.yesNoAnswers = {true, false};
    r.prompts.passwords = {std::string("1234"), std::nullopt};
    std::vector<std::optional<std::string>> answers, whileListing;
    r.package.entries = {{"a.txt", 1, {1}}};
    // Reading the headers of a volume set asks nobody.
    r.package.whileListing = [&](engines::PackageQuestions& q) {
      whileListing.push_back(q.NextVolume("D:\\Data\\p.c00", true));
      whileListing.push_back(q.Password("a.txt", false));
    };
    r.package.beforeEntry = [&](const std::string&, engines::PackageQuestions& q) {
      answers.push_back(q.NextVolume("D:\\Data\\p.c00", true));
      answers.push_back(q.NextVolume("D:\\Data\\p.c01", true));
      answers.push_back(q.NextVolume("D:\\Data\\p.c02", false));
      answers.push_back(q.Password("dir/a.txt", false));
      answers.push_back(q.Password("b.txt", true));
    };
    r.installation->Start();
    EXPECT_EQ(whileListing,
              (std::vector<std::optional<std::string>>{"D:\\Data\\p.c00", std::nullopt}));
    if (testing::KindOf(file) == PackageKind::kAce) {
      EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{
                             "D:\\Data\\p.c00", std::nullopt, std::nullopt, "1234", std::nullopt}));
      EXPECT_EQ(r.prompts.asked,
                (std::vector<std::string>{
                    "yesno:ready to process next volume", "yesno:ready to process next volume",
                    "yesno:ready to process next volume",
                    "password:Enter password for dir\\a.txt|Enter password|",
                    "password:Enter password for b.txt|Enter password|1234"}));
    } else {
      // The volumes of the set are taken where they are; the password is the one given.
      EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"D:\\Data\\p.c00",
                                                                  "D:\\Data\\p.c01", std::nullopt,
                                                                  std::nullopt, std::nullopt}));
      EXPECT_TRUE(r.prompts.asked.empty());
    }
  }
}

TEST(Packages, ThePasswordIsGivenOnceWhenThePackageOpens) {
  Ready r("p.rar", "10", "");
  r.installation->Start();
  // With no password set, the open call carries none.
  EXPECT_EQ(r.package.calls.front(), "open D:\\Data\\p.rar");  // none
  Ready s("p.zip");
  // SetOverrides is followed by Begin and Activate before Start, and the password "pw" then
  // reaches the open call.
  s.installation->SetOverrides(std::string("pw"), std::nullopt);
  s.Begin("Chess");
  s.installation->Activate();
  s.installation->Start();
  EXPECT_EQ(s.package.calls.front(), "open D:\\Data\\p.zip password pw");
}

TEST(AcePackage, ProgressFollowsThePackagesTotalAndTheClock) {
  Ready r("p.ace", "");
  std::string elapsed, estimated;
  // a.txt is 60 KB with one 50 KB block; b.txt is 40 KB with no block, so 50 of 100 KB are done
  // when b.txt begins.
  r.package.entries = {{"doc/a.txt", 1024 * 60, {1024 * 50}}, {"b.txt", 1024 * 40, {}}};
  r.package.beforeEntry = [&](const std::string& name, engines::PackageQuestions&) {
    // The clock moves ten seconds while a.txt is unpacked, so 10 s have passed at b.txt.
    if (name == "doc/a.txt") r.now += 10;
    if (name != "b.txt") return;
    elapsed = r.progress.elapsed;
    estimated = r.progress.estimated;
  };
  r.installation->Start();
  // Without a size in the catalogue the package's total is the whole: half of it after ten
  // seconds leaves ten more.
  EXPECT_EQ(elapsed, "00:00:10");
  EXPECT_EQ(estimated, "00:00:10");
  // 60 + 40 KB taken from the package, because the catalogue's size is empty.
  EXPECT_EQ(r.installation->Progress().RequiredKB(), 100);
  // The first file shown is empty, before a.txt and b.txt.
  EXPECT_EQ(r.progress.files, (std::vector<std::string>{"", "doc\\a.txt", "b.txt"}));
  EXPECT_TRUE(r.CompletionShown());
}

TEST(RarPackage, TheClockEstimateUsesHalfWayWithoutASize) {
  Ready r("p.rar", "0");
  r.package.entries = {{"a.txt", 500, {500, 500}}};
  r.package.beforeEntry = [&](const std::string&, engines::PackageQuestions&) {
    // The clock moves 3725 s before the entry's blocks are written.
    r.now += 3725;  // 1 h 2 min 5 s
  };
  r.installation->Start();
  // Hours are not shown; at 50 % the time left equals the time elapsed.
  EXPECT_EQ(r.progress.elapsed, "00:02:05");
  EXPECT_EQ(r.progress.estimated, "00:02:05");
  // The labels were written once for the first block; the second changed nothing.
  EXPECT_EQ(r.progress.elapsedWrites, 2);  // reset at activation, then once
}

TEST(ProgressTexts, TimesAndPercentages) {
  EXPECT_EQ(SecondsToTimeText(3725), "01:02:05");
  EXPECT_EQ(SecondsToTimeText(0), "00:00:00");
  // Hours are not limited to two digits: 360000 s is 100 hours.
  EXPECT_EQ(SecondsToTimeText(360000), "100:00:00");
  EXPECT_EQ(MinutesToTimeText(2, 5), "00:02:05");
  // Minutes are not carried into hours: 75 stays 75.
  EXPECT_EQ(MinutesToTimeText(75, 0), "00:75:00");
  // 30 seconds at 25 %: 90 seconds left.
  EXPECT_EQ(SecondsToTimeText(SecondsLeft(30, 25)), "00:01:30");
  EXPECT_EQ(Percent(50, 200), 25);
  EXPECT_EQ(Percent(5, 0), 0);  // a zero total divides nothing
  // Results are capped at 100, even with totals near INT64_MAX.
  EXPECT_EQ(Percent(300, 200), 100);
  EXPECT_EQ(Percent(INT64_MAX, INT64_MAX / 2), 100);
}

}  // namespace
}  // namespace qm::install
