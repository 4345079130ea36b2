/*
 * Tests how the installation handles RAR and ACE packages through fake readers. The Ready fixture
 * opens the destination window for one program, and each test scripts the fake reader's entries,
 * results or callbacks. It then presses the finish command and checks the recorded reader calls,
 * progress labels, message boxes and which windows remain visible. RAR tests let the fake reader
 * step through entries itself. ACE tests instead call the installation's state, error, request and
 * info callbacks from inside the scripted extraction, through AceCalls, and collect what each
 * callback answers. The last test checks the time and percentage text helpers on their own.
 */
#include <gtest/gtest.h>

#include "install/progress.h"
#include "unit/install/ready_fixture.h"

namespace qm::install {
namespace {

using testing::FakeRarEntry;
using testing::Ready;
namespace ace = engines::ace;
namespace rar = engines::rar;

TEST(RarPackage, EntriesAreExtractedInOrderWithTheirProgress) {
  Ready r("p.rar", "");
  r.rar.entries = {FakeRarEntry("bin/a.exe", 4096, 0, 0, {2048, 2048}), FakeRarEntry("bin", 0),
                   FakeRarEntry("readme.txt", 10, 0, 0, {10})};
  r.installation->FormActivate();  // lists it: 4 KB
  // Activation already talks to the reader and the progress window, so both records are cleared to
  // check only what the finish command does.
  r.rar.calls.clear();
  r.progress.files.clear();
  r.installation->cmdFinishClick();
  // The package is opened from the Data folder under the start directory. Every entry, the bare
  // "bin" directory included, is extracted in archive order into the install path before one
  // close.
  EXPECT_EQ(r.rar.calls,
            (std::vector<std::string>{"open D:\\Data\\p.rar", "extract bin/a.exe to C:\\Chess",
                                      "extract bin to C:\\Chess", "extract readme.txt to C:\\Chess",
                                      "close"}));
  // Progress names show backslashes even where the archive stores forward slashes.
  EXPECT_EQ(r.progress.files, (std::vector<std::string>{"bin\\a.exe", "bin", "readme.txt"}));
  // Two blocks of 2048 bytes give 2 KB each, while the 10-byte block gives 0, so the total is 4
  // rather than a rounded sum of 4106 bytes.
  EXPECT_EQ(r.installation->State().TotalDone, 4);  // kilobytes, each block on its own
  EXPECT_TRUE(r.CompletionShown());
  EXPECT_TRUE(r.main.visible);
}

TEST(RarPackage, AReadOnlyFileIsReplacedByReopeningTheArchive) {
  Ready r("p.rar");
  r.rar.entries = {FakeRarEntry("a.txt", 1), FakeRarEntry("b.txt", 1, 0, rar::kCreateError),
                   FakeRarEntry("c.txt", 1)};
  // laterResults gives b.txt result 0 on its second attempt, so the retry succeeds.
  r.rar.laterResults = {{"b.txt", 0}};
  r.os.files["C:\\Chess\\b.txt"] = "old";
  r.os.readOnly.insert("C:\\Chess\\b.txt");
  r.installation->cmdFinishClick();
  EXPECT_EQ(r.os.files.count("C:\\Chess\\b.txt"), 0u);  // the old copy was deleted
  EXPECT_EQ(r.rar.calls,
            (std::vector<std::string>{"open D:\\Data\\p.rar", "extract a.txt to C:\\Chess",
                                      "extract b.txt to C:\\Chess", "close", "open D:\\Data\\p.rar",
                                      "skip a.txt", "extract b.txt to C:\\Chess",
                                      "extract c.txt to C:\\Chess", "close"}));
  EXPECT_TRUE(r.CompletionShown());
}

TEST(RarPackage, AReadOnlyFileThatStaysEndsTheInstallationAsIncomplete) {
  Ready r("p.rar");
  r.rar.entries = {FakeRarEntry("a.txt", 1, 0, rar::kCreateError), FakeRarEntry("b.txt", 1)};
  r.os.files["C:\\Chess\\a.txt"] = "old";
  r.os.readOnly.insert("C:\\Chess\\a.txt");
  r.os.failDelete.insert("C:\\Chess\\a.txt");
  r.installation->cmdFinishClick();
  // Exactly two boxes: the overwrite error, then the list of files missing at the end.
  ASSERT_EQ(r.os.boxes.size(), 2u);
  EXPECT_EQ(r.os.boxes[0], "error:Setup|Unable to overwrite C:\\Chess\\a.txt!");
  // Extraction went on with the next entry, but the installation is not reported as done.
  EXPECT_EQ(r.rar.calls.back(), "close");
  EXPECT_NE(r.rar.calls.end(),
            std::find(r.rar.calls.begin(), r.rar.calls.end(), "extract b.txt to C:\\Chess"));
  EXPECT_EQ(r.os.boxes[1],
            "error:Setup|The installation of Chess is incomplete. These files are missing or "
            "damaged:\r\na.txt");
  EXPECT_FALSE(r.CompletionShown());
  EXPECT_TRUE(r.main.visible);
  EXPECT_FALSE(r.dest.visible);
}

// Each failure code on b.txt gives one error box naming its reason. c.txt is never extracted, the
// progress window closes, the main window returns and InstallStopped is set.
TEST(RarPackage, EveryFailureStopsTheInstallationWithItsReason) {
  struct {
    int code;
    const char* message;
  } cases[] = {
      {rar::kBadData, "An Error occured during extracting of b.txt!\r\nRARProcessFile: 12"},
      {rar::kBadPassword, "Wrong password for p.rar"},
      {rar::kMissingPassword, "A password is needed for p.rar"},
      {rar::kWriteError, "Unable to write b.txt"},
      {rar::kOpenError, "Unable to open the next volume of p.rar for b.txt"},
  };
  for (const auto& c : cases) {
    Ready r("p.rar");
    r.rar.entries = {FakeRarEntry("a.txt", 1), FakeRarEntry("b.txt", 1, 0, c.code),
                     FakeRarEntry("c.txt", 1)};
    r.installation->cmdFinishClick();
    // A single box, so unlike the read-only case no list of incomplete files follows.
    EXPECT_EQ(r.os.boxes, std::vector<std::string>{std::string("error:Setup|") + c.message});
    EXPECT_EQ(std::count(r.rar.calls.begin(), r.rar.calls.end(), "extract c.txt to C:\\Chess"), 0);
    EXPECT_TRUE(r.main.visible);
    EXPECT_FALSE(r.progress.visible);
    EXPECT_TRUE(r.installation->State().InstallStopped);
  }
  {
    // A write error marked as a full disk is reported as lack of disk space, with the entry's name
    // in backslash form.
    Ready r("p.rar");
    r.rar.entries = {FakeRarEntry("bin/tool.exe", 1, 0, rar::kWriteError)};
    r.rar.writeFailure = engines::WriteFailure::kDiskFull;
    r.installation->cmdFinishClick();
    EXPECT_EQ(r.os.boxes,
              std::vector<std::string>{"error:Setup|Not enough disk space to write bin\\tool.exe"});
  }
  // An open failure is reported before any entry is touched; only the last box is checked.
  Ready r("p.rar");
  r.rar.openResult = rar::kBadArchive;
  r.installation->cmdFinishClick();
  EXPECT_EQ(r.os.boxes.back(),
            "error:Setup|Unable to open rar archive: File is not valid RAR archive!");
  EXPECT_FALSE(r.CompletionShown());
}

// A cancel during b.txt's extraction lets b.txt finish and closes the archive, but c.txt is never
// extracted. The cancel text appears once as a box without the error prefix, and the cancel button
// is disabled.
TEST(RarPackage, CancelCompletesTheEntryAndSaysSoOnce) {
  Ready r("p.rar");
  r.rar.entries = {FakeRarEntry("a.txt", 1), FakeRarEntry("b.txt", 1), FakeRarEntry("c.txt", 1)};
  r.rar.onExtract = [&](const std::string& name) {
    if (name == "b.txt") {
      r.installation->DoCancel();
      r.installation->DoCancel();  // a second press does nothing more
    }
  };
  r.installation->cmdFinishClick();
  EXPECT_EQ(r.rar.calls.back(), "close");
  EXPECT_EQ(std::count(r.rar.calls.begin(), r.rar.calls.end(), "extract c.txt to C:\\Chess"), 0);
  EXPECT_EQ(r.os.boxes, std::vector<std::string>{"Setup|" + r.cat.LanguageTexts.CANCELMSG});
  EXPECT_FALSE(r.progress.cancelEnabled);
  EXPECT_TRUE(r.main.visible);
  // The next installation starts clean.
  r.installation->SBInstallClick();
  r.installation->FormActivate();
  // Without the hook the second run extracts all three entries and completes.
  r.rar.onExtract = nullptr;
  r.installation->cmdFinishClick();
  EXPECT_FALSE(r.installation->State().CancelRequested);
  EXPECT_TRUE(r.CompletionShown());
}

// With SIZE "0", one entry of two equal blocks is 50 % done after the first block. 3725 s elapsed
// then leaves 3725 × 50 / 50 = 3725 s, and both labels read 00:02:05.
TEST(RarPackage, TheClockEstimateUsesHalfWayWithoutASize) {
  Ready r("p.rar", "0");
  r.rar.entries = {FakeRarEntry("a.txt", 500, 0, 0, {500, 500})};
  r.rar.onExtract = [&](const std::string&) { r.now += 3725; };  // 1 h 2 min 5 s
  r.installation->cmdFinishClick();
  // Hours are not shown; at 50 % the time left equals the time elapsed.
  EXPECT_EQ(r.progress.elapsed, "00:02:05");
  EXPECT_EQ(r.progress.estimated, "00:02:05");
  // The labels were written once, for the first block; the second changed nothing.
  EXPECT_EQ(r.progress.elapsedWrites, 2);  // reset at activation, then once
}

// Calls the installation's callbacks the way the ACE reader does.
struct AceCalls {
  // The reader's global data, whose state, error, request and info members are the installation's
  // callbacks.
  ace::GlobalData& g;
  ace::ArchiveData archive{.archiveName = "D:\\Data\\p.ace"};
  // Builds one record as the ACE reader would and returns the callback's answer. A file check
  // passes unless crcOk is 0.
  int Call(ace::Callback cb, uint32_t type, uint32_t code, const char* file = nullptr,
           ace::ProgressData* progress = nullptr, int crcOk = 1, uint32_t operation = 3) {
    // data lives only during this call; fileData is null when no name is given, as for the info
    // and global calls.
    ace::FileData data{.sourceFileName = file};
    ace::CallbackRecord r{.structureType = type,
                          .code = code,
                          .operation = operation,
                          .globalData = &g,
                          .archiveData = &archive,
                          .fileData = file ? &data : nullptr,
                          .progress = progress,
                          .crcOk = crcOk};
    return cb(&r);
  }
};

// A started file is shown, a start under the test operation is not, and a progress call of 50 KB
// out of 100 KB after 10 s gives 10 s left. Every callback answers 0.
TEST(AcePackage, StateNotificationsShowProgressAndRecordEntries) {
  Ready r("p.ace", "", "set uninstall: \"full\"");
  std::vector<int> answers;
  std::string estimated;
  r.aceLib.script = [&](ace::GlobalData& g, const std::string& archive,
                        const ace::ExtractRequest& req) {
    EXPECT_EQ(archive, "D:\\Data\\p.ace");
    EXPECT_EQ(req.destinationDir, "C:\\Chess");
    AceCalls c{g};
    answers.push_back(c.Call(g.state, ace::kTypeArchivedFile, ace::kStateStartFile, "doc\\a.txt"));
    answers.push_back(c.Call(g.state, ace::kTypeArchivedFile, ace::kStateStartFile, "skip.txt",
                             nullptr, 1, ace::kOperationTest));
    ace::ProgressData p{.totalProcessedSize = 1024 * 50,
                        .totalSize = 1024 * 100,
                        .fileProcessedSize = 10,
                        .fileSize = 20};
    r.now += 10;
    answers.push_back(c.Call(g.state, ace::kTypeProgress, ace::kStateProgress, "doc\\a.txt", &p));
    // Read right after the progress call, while the extraction is still running.
    estimated = r.progress.estimated;
    answers.push_back(c.Call(g.info, 0, 0));
    return 0;
  };
  r.installation->cmdFinishClick();
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(r.progress.files, (std::vector<std::string>{"", "doc\\a.txt"}));
  EXPECT_EQ(r.progress.elapsed, "00:00:10");
  EXPECT_EQ(estimated, "00:00:10");
  // Without a size in the catalogue the archive's total is the whole.
  EXPECT_EQ(r.installation->State().RequiredKB, 100);
  EXPECT_TRUE(r.CompletionShown());
}

// Each error shows one box; the unknown code 999 gets "unknown" before the file name and answers
// 2, while every other call answers 0. Names from file errors and from the failed CRC check (crcOk
// 0) are listed at the end in arrival order: a, b, d, c. Global and archive errors add no name.
TEST(AcePackage, ErrorsAreShownWithTheirNamesAndEndTheInstallationAsIncomplete) {
  Ready r("p.ace");
  std::vector<int> answers;
  r.aceLib.script = [&](ace::GlobalData& g, const std::string&, const ace::ExtractRequest&) {
    AceCalls c{g};
    answers.push_back(c.Call(g.error, ace::kTypeGlobal, ace::kErrorMemory));
    answers.push_back(c.Call(g.error, ace::kTypeArchive, ace::kErrorOpenArchive));
    answers.push_back(c.Call(g.error, ace::kTypeArchive, ace::kErrorNotAce));
    answers.push_back(c.Call(g.error, ace::kTypeArchivedFile, ace::kErrorWrite, "a.txt"));
    answers.push_back(c.Call(g.error, ace::kTypeArchivedFile, 999, "b.txt"));
    answers.push_back(c.Call(g.error, ace::kTypeArchivedFile, ace::kErrorWrongPassword, "d.txt"));
    answers.push_back(
        c.Call(g.state, ace::kTypeCrcCheck, ace::kStateCrcCheck, "c.txt", nullptr, 0));
    return ace::kErrorWrite;
  };
  r.installation->cmdFinishClick();
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(r.os.boxes, (std::vector<std::string>{
                            "error:Setup|Error: not enough memory",
                            "error:Setup|could not open archive D:\\Data\\p.ace for reading",
                            "error:Setup|file is not an ACE archiveD:\\Data\\p.ace",
                            "error:Setup|error writing a.txt",
                            "error:Setup|unknownb.txt",
                            "error:Setup|wrong password for d.txt",
                            "error:Setup|CRC-check error",
                            "error:Setup|The installation of Chess is incomplete. These files are "
                            "missing or damaged:\r\na.txt\r\nb.txt\r\nd.txt\r\nc.txt",
                        }));
  EXPECT_FALSE(r.CompletionShown());
  EXPECT_TRUE(r.main.visible);
}

// A next-volume request answers 0 for yes and 1 for no. A password given for a file is stored in
// decryptPassword and answers 0, while a cancelled prompt answers 2 and is prefilled with the last
// password. An overwrite request answers 0, and an unknown global request shows a box and answers
// 2.
TEST(AcePackage, VolumesAndPasswordsAreAskedFor) {
  Ready r("p.ace");
  r.prompts.yesNoAnswers = {true, false};
  r.prompts.passwords = {std::string("1234"), std::nullopt};
  std::vector<int> answers;
  std::string given;
  r.aceLib.script = [&](ace::GlobalData& g, const std::string&, const ace::ExtractRequest&) {
    AceCalls c{g};
    answers.push_back(c.Call(g.request, ace::kTypeArchive, ace::kRequestNextVolume));
    answers.push_back(c.Call(g.request, ace::kTypeArchive, ace::kRequestNextVolume));
    answers.push_back(c.Call(g.request, ace::kTypeArchivedFile, ace::kRequestPassword, "a.txt"));
    // Taken before b.txt's prompt is cancelled, so it shows the password stored for a.txt.
    given = g.decryptPassword ? g.decryptPassword : "";
    answers.push_back(c.Call(g.request, ace::kTypeArchivedFile, ace::kRequestPassword, "b.txt"));
    answers.push_back(c.Call(g.request, ace::kTypeArchivedFile, ace::kRequestOverwrite, "a.txt"));
    answers.push_back(c.Call(g.request, ace::kTypeGlobal, 1));
    return 0;
  };
  r.installation->cmdFinishClick();
  EXPECT_EQ(answers, (std::vector<int>{0, 1, 0, 2, 0, 2}));
  EXPECT_EQ(given, "1234");
  EXPECT_EQ(r.prompts.asked,
            (std::vector<std::string>{"yesno:ready to process next volume",
                                      "yesno:ready to process next volume",
                                      "password:Enter password for a.txt|Enter password|",
                                      "password:Enter password for b.txt|Enter password|1234"}));
  EXPECT_EQ(r.os.boxes.front(), "error:Setup|unknown request");
}

// After DoCancel the next state call answers 2. The reader then returns kResultCancelled, which
// ends the run with no box and the main window shown.
TEST(AcePackage, CancelStopsAtTheNextNotificationWithoutAMessage) {
  Ready r("p.ace");
  std::vector<int> answers;
  r.aceLib.script = [&](ace::GlobalData& g, const std::string&, const ace::ExtractRequest&) {
    AceCalls c{g};
    answers.push_back(c.Call(g.state, ace::kTypeArchivedFile, ace::kStateStartFile, "a.txt"));
    r.installation->DoCancel();
    answers.push_back(c.Call(g.state, ace::kTypeArchivedFile, ace::kStateStartFile, "b.txt"));
    return ace::kResultCancelled;
  };
  r.installation->cmdFinishClick();
  EXPECT_EQ(answers, (std::vector<int>{0, 2}));
  EXPECT_TRUE(r.os.boxes.empty());
  EXPECT_TRUE(r.main.visible);
  EXPECT_FALSE(r.progress.visible);
}

// Hours are padded to two digits but may grow past 99, and MinutesToTimeText leaves minutes above
// 59 as they are. SecondsLeft(30, 25) gives 30 × 75 / 25 = 90.
TEST(ProgressTexts, TimesAndPercentages) {
  EXPECT_EQ(SecondsToTimeText(3725), "01:02:05");
  EXPECT_EQ(SecondsToTimeText(0), "00:00:00");
  EXPECT_EQ(SecondsToTimeText(360000), "100:00:00");
  EXPECT_EQ(MinutesToTimeText(2, 5), "00:02:05");
  EXPECT_EQ(MinutesToTimeText(75, 0), "00:75:00");
  // 30 seconds at 25 %: 90 seconds left.
  EXPECT_EQ(SecondsToTimeText(SecondsLeft(30, 25)), "00:01:30");
  EXPECT_EQ(Percent(50, 200), 25);
  EXPECT_EQ(Percent(5, 0), 0);  // a zero total divides nothing
  // Percent is clamped to 0 through 100, so 300 of 200 gives 100.
  EXPECT_EQ(Percent(300, 200), 100);
  // Still 100 even though the part times 100 lies beyond the int64 range.
  EXPECT_EQ(Percent(INT64_MAX, INT64_MAX / 2), 100);
}

}  // namespace
}  // namespace qm::install
