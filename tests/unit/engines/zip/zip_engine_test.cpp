// The engine's operations as the rest of the system uses them: options, progress events,
// cancel, messages, memory extraction and the resource archive helper.
#include "engines/zip/zip_engine.h"

#include <gtest/gtest.h>

#include <csignal>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "engines/zip/resource_temp.h"
#include "zip_test_util.h"

namespace qm::engines::zip {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::TestEntry;

// A small package: two files in a folder and one at the top.
std::vector<TestEntry> Package() {
  // The folder entry carries no data. a.dll is 1,500,000 deflated bytes, large enough to be
  // reported in several progress updates, while b.dll is stored. That makes three files in all.
  return {{.name = "bin/", .data = ""},
          {.name = "bin/a.dll", .data = std::string(1500000, 'a'), .deflate = true},
          {.name = "bin/b.dll", .data = "bbb"},
          {.name = "readme.txt", .data = "read me", .deflate = true}};
}

// Each test gets a fresh temporary root holding pkg.zip, and an engine set to extract every entry
// unattended into root/dest, keeping folders and overwriting. Tests change the options on z_ from
// there.
class ZipEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteZip(root_.path() / "pkg.zip", Package());
    z_.Unattended = true;
    z_.ZipFileName = root_ / "pkg.zip";
    z_.ExtrBaseDir = root_ / "dest";
    z_.FSpecArgs = {"*.*"};
    z_.ExtrOptions = {.dirNames = true, .overWrite = true};
  }
  std::map<std::string, std::string> Dest() { return test::FilesUnder(root_.path() / "dest"); }

  TempFolder root_;
  ZipEngine z_;
};

// The batch opens with TotalSize2Process and closes with EndOfBatch. NewFile announces each file
// with its size, and the ProgressUpdate sizes after it add up to that size. Event names use
// backslashes, as in bin\\a.dll, and the total counts only the three files.
TEST_F(ZipEngineTest, ProgressEventsDescribeTheBatch) {
  std::vector<std::pair<ProgressType, std::string>> events;
  std::map<std::string, int64_t> written, announced;
  std::string current;
  int64_t total = -1;
  z_.OnProgress = [&](ProgressType t, const std::string& name, int64_t size) {
    events.emplace_back(t, name);
    if (t == ProgressType::TotalSize2Process) total = size;
    // current remembers the last announced file, so the updates that follow are credited to it.
    if (t == ProgressType::NewFile) current = name, announced[name] = size;
    if (t == ProgressType::ProgressUpdate) written[current] += size;
  };
  int pumps = 0;
  z_.PumpMessages = [&] { ++pumps; };
  EXPECT_EQ(z_.Extract(), 3);
  EXPECT_EQ(z_.ErrCode(), ZipErr::kOk);
  EXPECT_EQ(total, 1500000 + 3 + 7);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, ProgressType::TotalSize2Process);
  EXPECT_EQ(events.back().first, ProgressType::EndOfBatch);
  const std::map<std::string, int64_t> sizes{
      {"bin\\a.dll", 1500000}, {"bin\\b.dll", 3}, {"readme.txt", 7}};
  EXPECT_EQ(announced, sizes);
  EXPECT_EQ(written, sizes);
  EXPECT_GE(pumps, 3);  // between blocks and entries
  EXPECT_EQ(Dest().size(), 3u);
}

// Cancel is called from inside PumpMessages after the first progress update. Extract must then
// return 0 and report kCancelled, with no further update, no file left in dest and Busy false.
TEST_F(ZipEngineTest, CancelStopsSoonAndLeavesNoPartialFile) {
  int updates = 0;
  z_.OnProgress = [&](ProgressType t, const std::string&, int64_t) {
    if (t == ProgressType::ProgressUpdate) ++updates;
  };
  // The Cancel button is pressed while messages are pumped during the first large file.
  z_.PumpMessages = [&] {
    if (updates == 1) z_.Cancel();
  };
  EXPECT_EQ(z_.Extract(), 0);
  EXPECT_EQ(z_.ErrCode(), ZipErr::kCancelled);
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(Dest().empty());
  EXPECT_FALSE(z_.Busy());
  // The next run is not affected by the earlier request.
  z_.PumpMessages = nullptr;
  EXPECT_EQ(z_.Extract(), 3);
}

// The first NewFile callback runs inside Extract. Busy must be true there, and both nested calls
// must be refused without harming the outer run of three files. sawBusy keeps the check to one
// time.
TEST_F(ZipEngineTest, BusyWhileRunningAndNestedCallsRefused) {
  bool sawBusy = false;
  int nested = -1;
  z_.OnProgress = [&](ProgressType t, const std::string&, int64_t) {
    if (t != ProgressType::NewFile || sawBusy) return;
    sawBusy = z_.Busy();
    EXPECT_FALSE(z_.ExtractToMemory("readme.txt").has_value());
    nested = z_.Extract();
  };
  EXPECT_EQ(z_.Extract(), 3);
  EXPECT_EQ(z_.ErrCode(), ZipErr::kOk);
  EXPECT_TRUE(sawBusy);
  EXPECT_EQ(nested, 0);
  EXPECT_FALSE(z_.Busy());
}

TEST_F(ZipEngineTest, OptionsSelectNamesFoldersAndOverwriting) {
  fs::create_directories(root_.path() / "dest");
  test::WriteAll(root_.path() / "dest" / "readme.txt", "old");
  // Without ExtrOverWrite the existing file is kept; one name in FSpecArgs, any case.
  z_.ExtrOptions = {.dirNames = true, .overWrite = false};
  z_.FSpecArgs = {"README.TXT"};
  // README.TXT matches readme.txt, but with overwriting off the old file stays and nothing is
  // counted.
  EXPECT_EQ(z_.Extract(), 0);
  EXPECT_EQ(Dest(), (std::map<std::string, std::string>{{"readme.txt", "old"}}));
  // With it the file is replaced, even when it is read-only, unless read-only files are to be
  // kept.
  fs::permissions(root_.path() / "dest" / "readme.txt", fs::perms::owner_write,
                  fs::perm_options::remove);
  std::vector<EntryResult> results;
  z_.OnEntry = [&](const EntryResult& r) { results.push_back(r); };
  // With kRefuse, the read-only file is kept and OnEntry reports kReadOnly as the write failure.
  z_.ExtrOptions = {.dirNames = false, .overWrite = true, .readOnlyFiles = ReadOnlyFiles::kRefuse};
  EXPECT_EQ(z_.Extract(), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].writeFailure, WriteFailure::kReadOnly);
  EXPECT_EQ(Dest()["readme.txt"], "old");
  z_.ExtrOptions = {.dirNames = false, .overWrite = true};
  // With the default read-only setting, the overwrite goes through even though owner write
  // permission was removed.
  EXPECT_EQ(z_.Extract(), 1);
  EXPECT_EQ(Dest()["readme.txt"], "read me");
  // Without ExtrDirNames the stored folders are not recreated.
  z_.FSpecArgs = {"bin\\*.dll"};
  // bin\\*.dll matches both dlls. With dirNames off they land directly in dest, making three files
  // together with readme.txt.
  EXPECT_EQ(z_.Extract(), 2);
  EXPECT_EQ(Dest().size(), 3u);
  EXPECT_EQ(Dest()["b.dll"], "bbb");
  EXPECT_FALSE(fs::exists(root_.path() / "dest" / "bin"));
}

// A file named bin blocks the folder for both dlls, and a folder named readme.txt blocks that
// file. All three entries fail as kWriteError, and only the blocking file bin appears in the
// listing.
TEST_F(ZipEngineTest, WriteErrorsAreReportedAndLeaveNothing) {
  fs::create_directories(root_.path() / "dest");
  // A file where the folder "bin" must go, and a folder where "readme.txt" must go.
  test::WriteAll(root_.path() / "dest" / "bin", "file");
  fs::create_directories(root_.path() / "dest" / "readme.txt" / "x");
  std::map<std::string, EntryResult> results;
  z_.OnEntry = [&](const EntryResult& r) { results[r.name] = r; };
  EXPECT_EQ(z_.Extract(), 0);
  EXPECT_EQ(z_.ErrCode(), ZipErr::kEntryFailed);
  for (const char* name : {"bin/a.dll", "bin/b.dll", "readme.txt"})
    EXPECT_EQ(results[name].status, EntryResult::Status::kWriteError) << name;
  EXPECT_EQ(Dest(), (std::map<std::string, std::string>{{"bin", "file"}}));
}

#ifndef _WIN32
TEST_F(ZipEngineTest, WriteFailureInTheMiddleOfAFileRemovesIt) {
  // A file size limit makes writing fail after 1 MB, as a full disk would.
  struct rlimit old {};
  // The old limit and the old SIGXFSZ handler are saved here and restored right after Extract,
  // before any check. Ignoring SIGXFSZ makes an oversized write fail with an error instead of
  // ending the test process.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // 1 << 20 is 1,048,576 bytes, so the 1,500,000-byte a.dll fails partway through, while b.dll and
  // readme.txt fit and are counted, giving 2.
  limit.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::map<std::string, EntryResult> results;
  z_.OnEntry = [&](const EntryResult& r) { results[r.name] = r; };
  int count = z_.Extract();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(z_.ErrCode(), ZipErr::kEntryFailed);
  EXPECT_EQ(results["bin/a.dll"].status, EntryResult::Status::kWriteError);
  EXPECT_NE(results["bin/a.dll"].message.find("write error"), std::string::npos);
  EXPECT_EQ(Dest(),
            (std::map<std::string, std::string>{{"bin/b.dll", "bbb"}, {"readme.txt", "read me"}}));
}
#endif

// ShowError is only called when Unattended is false. An archive that cannot be opened gives one
// message naming the file, and a CRC failure gives one message "name: CRC error".
TEST_F(ZipEngineTest, ErrorsAreShownOnlyWhenAttended) {
  std::vector<std::string> shown;
  z_.ShowError = [&](const std::string& text) { shown.push_back(text); };
  z_.ZipFileName = root_ / "missing.zip";
  z_.Extract();
  EXPECT_EQ(z_.ErrCode(), ZipErr::kOpenArchive);
  EXPECT_TRUE(shown.empty());

  z_.Unattended = false;
  z_.Extract();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("missing.zip"), std::string::npos);
  // A bad entry: one message naming it.
  shown.clear();
  test::WriteZip(root_.path() / "crc.zip", {{.name = "bad.bin", .data = "x", .badCrc = true}});
  z_.ZipFileName = root_ / "crc.zip";
  z_.Extract();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("bad.bin: CRC error"), std::string::npos) << shown[0];
  // A missing entry in memory extraction is no error worth a message.
  shown.clear();
  EXPECT_FALSE(z_.ExtractToMemory("nothing.here").has_value());
  EXPECT_TRUE(shown.empty());
  // After the failed CRC run and the failed lookup, Load on crc.zip must still succeed.
  EXPECT_TRUE(z_.Load());
}

// Lookup accepts backslashes and any letter case. A missing name and a folder entry both return
// nothing, and memory extraction never creates dest.
TEST_F(ZipEngineTest, ExtractToMemory) {
  auto a = z_.ExtractToMemory("bin/a.dll");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, std::string(1500000, 'a'));
  EXPECT_EQ(z_.ExtractToMemory("bin\\B.DLL"), std::optional<std::string>("bbb"));
  EXPECT_FALSE(z_.ExtractToMemory("bin/c.dll").has_value());
  EXPECT_FALSE(z_.ExtractToMemory("bin/").has_value());  // folders hold no data
  EXPECT_FALSE(fs::exists(root_.path() / "dest"));
}

// Matching ignores case and treats a backslash as a slash. A pattern with no folder part only
// matches top-level names. '*' may cross folders, '?' stands for exactly one character, and "*.*"
// also matches a name with no dot.
TEST(ZipEnginePatterns, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "dir/noext", true},  {"*", "x", true},
      {"a.txt", "A.TXT", true},    {"a.txt", "dir/a.txt", false},
      {"dir\\*", "dir/x/y", true}, {"*.dll", "x.dll", true},
      {"*.dll", "x.dllx", false},  {"?.txt", "ab.txt", false},
      {"a*b*c", "aXbYbZc", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchEntryPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The file in the archive replaces an existing temp file, and a name found in neither place
// returns false. A file already in the temp folder is accepted even with no archive given, and a
// name that climbs out with ".." is refused. Each success appends the full path to list, repeats
// included.
TEST(ZipResourceArchive, UnpackFromResToTemp) {
  TempFolder root;
  test::WriteZip(root.path() / "res.zip", {{.name = "unrar.dll", .data = "new dll"},
                                           {.name = "sub/pic.png", .data = "png"}});
  fs::path temp = root.path() / "temp";
  fs::create_directories(temp);
  test::WriteAll(temp / "unrar.dll", "old dll");
  test::WriteAll(temp / "left.dll", "from an earlier run");
  ZipEngine z;
  int pumps = 0;
  z.PumpMessages = [&] { ++pumps; };
  std::vector<std::string> list;
  std::string res = root / "res.zip", tempDir = PathToUtf8(temp);

  EXPECT_TRUE(UnpackFromResToTemp(z, res, "", tempDir, list, "unrar.dll"));
  EXPECT_EQ(test::ReadAll(temp / "unrar.dll"), "new dll");
  EXPECT_FALSE(UnpackFromResToTemp(z, res, "", tempDir, list, "UnAceV2.dll"));
  EXPECT_TRUE(UnpackFromResToTemp(z, res, "", tempDir, list, "left.dll"));
  EXPECT_TRUE(UnpackFromResToTemp(z, "", "", tempDir, list, "left.dll"));
  EXPECT_FALSE(UnpackFromResToTemp(z, res, "", tempDir, list, "../res.zip"));
  EXPECT_EQ(list,
            (std::vector<std::string>{PathToUtf8(temp / "unrar.dll"), PathToUtf8(temp / "left.dll"),
                                      PathToUtf8(temp / "left.dll")}));
  EXPECT_GE(pumps, 5);
  // The helper must leave the engine's Unattended setting as it found it.
  EXPECT_FALSE(z.Unattended);
}

TEST(ZipEngine, NamesWithControlCharactersAreShownEscapedInItsMessage) {
  TempFolder root;
  // The 13-byte name holds a NUL byte, so it is built with an explicit length rather than from a C
  // string.
  const std::string name("evil\0name.txt", 13);
  test::WriteZip(root.path() / "names.zip",
                 {{.name = name, .data = "x"}, {.name = "tab\there.txt", .data = "y"}});
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = root / "names.zip";
  z.ExtrBaseDir = root / "out2";
  z.FSpecArgs = {"*.*"};
  z.Extract();
  // The message must show the NUL as the four characters \x00 and contain no raw NUL that would
  // cut it short.
  EXPECT_EQ(z.ErrMessage().find('\0'), std::string::npos);
  EXPECT_NE(z.ErrMessage().find("evil\\x00name.txt"), std::string::npos) << z.ErrMessage();
}

}  // namespace
}  // namespace qm::engines::zip
