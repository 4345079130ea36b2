#include "engines/common/entry_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "engines/common/safe_path.h"
#include "engines/common/write_behind.h"
#include "unit/engines/folder_link.h"

namespace qm::engines {
namespace {

namespace fs = std::filesystem;

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("qm_writer_test_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Every file under the folder with its content.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[PathToUtf8(e.path().lexically_relative(dir_).generic_u8string())] = s.str();
    }
    return out;
  }
  void Put(const std::string& name, const std::string& data, bool readOnly = false) {
    std::ofstream(dir_ / name, std::ios::binary) << data;
    if (readOnly) {
      fs::permissions(dir_ / name,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }

  fs::path dir_;
};

TEST_F(WriterTest, WhatIsInTheWayDecidesWhetherAnEntryCanBegin) {
  struct Case {
    const char* what;
    ReadOnlyFiles policy;
    bool readOnlyThere;
    bool ok;
    WriteFailure failure;
  } cases[] = {
      {"a read-only file, replaced", ReadOnlyFiles::kReplace, true, true, WriteFailure::kNone},
      {"a read-only file, kept", ReadOnlyFiles::kRefuse, true, false, WriteFailure::kReadOnly},
      {"a writable file, either way", ReadOnlyFiles::kRefuse, false, true, WriteFailure::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Put("a.txt", "old", c.readOnlyThere);
    EntryWriter w(c.policy);
    bool ok = w.Begin(dir_ / "a.txt") && w.Write("new", 3) && w.Commit();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(w.failure(), c.failure);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"a.txt", c.ok ? "new" : "old"}}));
  }
  // A folder in the way (found when the file is to take its name), or a file where a folder
  // must go.
  fs::create_directories(dir_ / "folder");
  Put("file", "x");
  EntryWriter w;
  EXPECT_FALSE(w.Begin(dir_ / "folder") && w.Write("x", 1) && w.Commit());
  EXPECT_EQ(w.failure(), WriteFailure::kFolder);
  EXPECT_FALSE(w.Begin(dir_ / "file" / "inside.txt"));
  EXPECT_EQ(w.failure(), WriteFailure::kFolder);
  EXPECT_FALSE(w.Write("x", 1));
  EXPECT_FALSE(w.Commit());
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"a.txt", "new"}, {"file", "x"}}));
}

TEST_F(WriterTest, NoEntryIsWrittenThroughALinkUnderTheDestination) {
  fs::create_directories(dir_ / "dest" / "real");
  fs::create_directories(dir_ / "outside");
  if (!testing::MakeFolderLink(dir_ / "outside", dir_ / "dest" / "bin") ||
      !testing::MakeFolderLink(dir_ / "dest", dir_ / "via")) {
    GTEST_SKIP() << "no folder link can be made here";
  }
  for (const char* name : {"bin/app.exe", "bin/sub/deep.txt"}) {
    SCOPED_TRACE(name);
    EntryWriter w;
    w.SetDestination(dir_ / "dest");
    EXPECT_FALSE(w.Begin(dir_ / "dest" / PathFromUtf8(name)));
    EXPECT_EQ(w.failure(), WriteFailure::kFolder);
    EXPECT_TRUE(w.refusedLink());
    EXPECT_FALSE(w.MakeFolder(dir_ / "dest" / "bin" / "x"));
    EXPECT_TRUE(w.refusedLink());
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  // Folders that are no links are fine, and so is a destination reached through a link.
  EntryWriter w;
  w.SetDestination(dir_ / "via");
  EXPECT_TRUE(w.Begin(dir_ / "via" / "real" / "a.txt") && w.Write("a", 1) && w.Commit());
  EXPECT_EQ(Files()["dest/real/a.txt"], "a");
}

TEST_F(WriterTest, NamesUpToTheFileSystemsLimitAreWrittenAtAnyDepth) {
  // Deep enough that the whole path is far over the classic limit of 260 characters.
#ifdef _WIN32
  // The test's own listing and clean-up reach such paths only in their long form.
  dir_ = fs::path(L"\\\\?\\" + fs::absolute(dir_).native());
#endif
  fs::path deep = dir_;
  for (int i = 0; i < 4; ++i) deep /= std::string(60, char('a' + i));
  // Folders of such names too, made for a file and made alone.
  deep /= std::string(248, 'f');
  EntryWriter folders;
  ASSERT_TRUE(folders.MakeFolder(deep / std::string(255, 'g'))) << folders.reason();
  for (size_t length : {247u, 248u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".txt";
    EntryWriter w;
    ASSERT_TRUE(w.Begin(deep / name)) << w.reason();
    ASSERT_TRUE(w.Write("long", 4));
    ASSERT_TRUE(w.Commit()) << w.reason();
    std::ifstream in(deep / name, std::ios::binary);
    std::string data;
    in >> data;
    EXPECT_EQ(data, "long");
  }
}

TEST_F(WriterTest, SealedFilesTakeTheirNamesOnlyWhenPlaced) {
  // Two writers of one run (as on two threads): each seals its file; the files take their
  // names in the order they are placed, and one that is never placed leaves nothing.
  EntryWriter first, second(ReadOnlyFiles::kReplace, first.folders());
  first.SetDestination(dir_);
  EntryWriter third(ReadOnlyFiles::kReplace, first.folders());
  ASSERT_TRUE(first.Begin(dir_ / "a" / "one.txt") && first.Write("1", 1));
  ASSERT_TRUE(second.Begin(dir_ / "a" / "two.txt") && second.Write("2", 1));
  ASSERT_TRUE(third.Begin(dir_ / "b" / "three.txt") && third.Write("3", 1));
  EntryMeta meta;
  meta.modified = FileTime{1577836800, 0};
  std::optional<SealedFile> one = first.Seal(meta), two = second.Seal(), three = third.Seal();
  ASSERT_TRUE(one && two && three);
  EXPECT_FALSE(fs::exists(dir_ / "a" / "one.txt"));
  EXPECT_EQ(Files().size(), 3u);  // under their temporary names
  EXPECT_TRUE(first.Place(*two));
  EXPECT_TRUE(first.Place(*one));
  three.reset();
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"a/one.txt", "1"}, {"a/two.txt", "2"}}));
  auto t = std::chrono::file_clock::to_sys(fs::last_write_time(dir_ / "a" / "one.txt"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(),
            1577836800);
}

TEST_F(WriterTest, NothingHalfWrittenIsLeftUnderTheRealName) {
  Put("kept.txt", "the old content");
  {
    EntryWriter w;
    ASSERT_TRUE(w.Begin(dir_ / "kept.txt"));
    ASSERT_TRUE(w.Write("half of the n", 13));
    // The data so far are not under the entry's name.
    EXPECT_EQ(Files()["kept.txt"], "the old content");
    EXPECT_EQ(Files().size(), 2u);
    w.Discard();
    ASSERT_TRUE(w.Begin(dir_ / "sub" / "new.txt"));
    ASSERT_TRUE(w.Write("abandoned", 9));
  }  // the writer goes away in the middle of an entry
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"kept.txt", "the old content"}}));
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
}

TEST_F(WriterTest, CommitAppliesTimeAndAttributes) {
  EntryWriter w;
  EntryMeta meta;
  meta.modified = FileTime{1577836800, 500000000};  // 2020-01-01 00:00:00.5 UTC
  meta.readOnly = true;
  ASSERT_TRUE(w.Begin(dir_ / "d" / "ro.txt"));
  ASSERT_TRUE(w.Write("data", 4));
  ASSERT_TRUE(w.Commit(meta));
  // Whole seconds: the Windows runtime sets times to the second.
  auto t = std::chrono::file_clock::to_sys(fs::last_write_time(dir_ / "d" / "ro.txt"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(),
            1577836800);
  EXPECT_EQ(fs::status(dir_ / "d" / "ro.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  // A Unix mode takes the place of the read-only attribute.
  meta.unixMode = 0640;
  ASSERT_TRUE(w.Begin(dir_ / "mode.txt"));
  ASSERT_TRUE(w.Commit(meta));
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir_ / "mode.txt").permissions() & fs::perms::all, fs::perms(0640));
#endif
  EXPECT_EQ(w.written(), 0u);
}

TEST(FileTimes, ValuesAFileCannotCarryAreDropped) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  for (int64_t s : {kMax, kMin, kMax / 2, kMin / 2, int64_t{100} * 365 * 86400 * 1000}) {
    EXPECT_FALSE(ToFileSystemTime(FileTime{s, 0}).has_value()) << s;
  }
  EXPECT_FALSE(ToFileSystemTime(FileTime{0, 1000000000}).has_value());
  auto t = ToFileSystemTime(FileTime{1577836800, 0});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(*t).time_since_epoch())
                .count(),
            1577836800);
  // DOS dates: month and day 0 do not exist.
  EXPECT_FALSE(FileTimeFromDos(0).has_value());
  EXPECT_FALSE(FileTimeFromDos(0x50000000).has_value());  // 2020, month 0
  EXPECT_TRUE(FileTimeFromDos(0x50216000).has_value());   // 2020-01-01 12:00
  EXPECT_EQ(FileTimeFromWindowsTicks(116444736000000001ull), (FileTime{0, 100}));
  EXPECT_EQ(FileTimeFromUnixNanoseconds(-1), (FileTime{-1, 999999999}));
}

TEST(PrintableName, ControlCharactersAreEscaped) {
  EXPECT_EQ(PrintableName(std::string("a\0b\x1f\x7f/c\\d \xc3\xa9", 12)),
            "a\\x00b\\x1F\\x7F/c\\d \xc3\xa9");
}

// What a writer behind a decoder reports finished: each entry number, and its failure.
std::string Finished(WriteBehind& w) {
  std::string out;
  for (const WriteBehind::Outcome& o : w.TakeFinished())
    out += std::to_string(o.entry) + (o.ok() ? " " : "! ");
  return out;
}

// Writing behind a decoder: files and folders in order; each entry is finished only once it is
// in place, and a file whose data failed their checks is dropped without a word.
TEST_F(WriterTest, WritingBehindKeepsThePackagesOrder) {
  WriteBehind w(ReadOnlyFiles::kReplace, nullptr, dir_, WriteBehind::kStop);
  w.MakeFolder(0, dir_ / "docs", std::nullopt);
  w.BeginFile(1, dir_ / "docs" / "a.txt");
  EXPECT_TRUE(w.Write("hel", 3));
  EXPECT_TRUE(w.Write("lo", 2));
  w.Commit({});
  const std::string big(3 << 20, 'b');  // more than the writer joins into one block
  w.BeginFile(2, dir_ / "big.bin");
  for (size_t at = 0; at < big.size(); at += 65536) EXPECT_TRUE(w.Write(big.data() + at, 65536));
  w.Commit({});
  w.BeginFile(3, dir_ / "dropped.txt");
  EXPECT_TRUE(w.Write("bad", 3));
  w.Discard();
  w.Finish();
  EXPECT_EQ(Finished(w), "0 1 2 ");
  EXPECT_FALSE(w.failed());
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{{"docs/a.txt", "hello"}, {"big.bin", big}}));
}

// A file that cannot be put in place (a folder of its name is there) fails its own entry. Then
// the writing stops: the entries after it are not written, no temporary file stays, and the
// decoder hears of it when it hands over more data. Or it waits until the caller, told of the
// failure, says to go on with the entries after it.
TEST_F(WriterTest, AFailureBehindTheDecoderStopsTheWritingOrHoldsIt) {
  for (WriteBehind::AfterFailure mode : {WriteBehind::kStop, WriteBehind::kGoOn}) {
    SCOPED_TRACE(mode == WriteBehind::kStop ? "stop" : "go on");
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "taken");
    WriteBehind w(ReadOnlyFiles::kReplace, nullptr, dir_, mode);
    w.BeginFile(0, dir_ / "first.txt");
    w.Write("first", 5);
    w.Commit({});
    w.BeginFile(1, dir_ / "taken");
    w.Write("x", 1);
    w.Commit({});
    w.MakeFolder(2, dir_ / "later", std::nullopt);
    const std::string block(65536, 'a');
    w.BeginFile(3, dir_ / "after.txt");
    w.Write(block.data(), block.size());
    w.Commit({});
    EXPECT_EQ(w.Finish(), mode == WriteBehind::kStop);  // else it waits for an answer
    ASSERT_TRUE(w.failed());
    EXPECT_EQ(w.failed()->entry, 1u);
    EXPECT_EQ(w.failed()->kind, WriteFailure::kFolder);
    EXPECT_EQ(Finished(w), "0 1! ");
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"first.txt", "first"}}));
    EXPECT_EQ(w.Write("more", 4), mode == WriteBehind::kGoOn);
    if (mode == WriteBehind::kGoOn) {
      w.GoOn();
      EXPECT_TRUE(w.Finish());
      EXPECT_EQ(Finished(w), "2 3 ");
      EXPECT_EQ(Files(),
                (std::map<std::string, std::string>{{"first.txt", "first"}, {"after.txt", block}}));
    }
  }
}

// Stopping (a cancel) keeps what was committed and drops the file being written.
TEST_F(WriterTest, StoppingWritesWhatWasCommittedAndDropsTheRest) {
  WriteBehind w(ReadOnlyFiles::kReplace, nullptr, dir_, WriteBehind::kStop);
  w.BeginFile(0, dir_ / "kept.txt");
  w.Write("kept", 4);
  w.Commit({});
  w.BeginFile(1, dir_ / "cut.txt");
  w.Write("cut", 3);
  w.Stop(true);
  EXPECT_EQ(Finished(w), "0 ");
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"kept.txt", "kept"}}));
}

}  // namespace
}  // namespace qm::engines
