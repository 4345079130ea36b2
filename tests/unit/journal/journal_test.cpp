// The journal file itself: what a process that ended in the middle of a line leaves is read
// up to the last whole record, and an undo that cannot finish keeps its journal for the next
// start.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "unit/platform/fake_platform.h"

namespace qm::journal {
namespace {

using platform::RegRoot;

constexpr char kFolder[] = "C:\\Journals";

bool Same(const Record& a, const Record& b) {
  return a.kind == b.kind && a.path == b.path && a.other == b.other && a.root == b.root &&
         a.key == b.key && a.name == b.name && a.value.type == b.value.type &&
         a.value.data == b.value.data;
}

TEST(JournalFile, ACutOrDamagedLineEndsTheRecordsBeforeIt) {
  Record value;
  value.kind = Record::kOldValue;
  value.root = RegRoot::LocalMachine;
  value.key = "Software\\Chess\tTab";
  value.name = "Path%20";
  value.value.status = platform::RegValue::Present;
  value.value.type = 1;
  value.value.data = std::string("C\0:\\\r\n\xff", 7);
  const std::vector<Record> records = {
      PathRecord(Record::kBegin, "C:\\Chess", "Chess\t& <Co>"),
      PathRecord(Record::kFolder, "C:\\Chess\\bin"),
      PathRecord(Record::kAside, "C:\\Chess\\a%b.txt", "C:\\Chess\\a%b.txt.qmold"),
      value,
      PathRecord(Record::kEntry, "C:\\Chess\\bin\\new\nline.exe"),
  };
  std::string text;
  std::vector<size_t> ends;
  for (const Record& r : records) {
    text += EncodeRecord(r);
    ends.push_back(text.size());
  }
  // Cut anywhere: the whole records before the cut, nothing of the one cut.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const std::vector<Record> read = DecodeRecords(text.substr(0, cut));
    const size_t whole = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
    ASSERT_EQ(read.size(), whole) << "cut at " << cut;
    for (size_t i = 0; i < whole; ++i) EXPECT_TRUE(Same(read[i], records[i])) << i;
  }
  // A byte changed in the fourth record: the three before it.
  std::string damaged = text;
  damaged[ends[2] + 12] ^= 0x20;
  EXPECT_EQ(DecodeRecords(damaged).size(), 3u);
}

// A file the undo cannot remove (in use) stays named in what remains, and the journal stays
// for the next start, which finishes the undo once the file is free.
TEST(JournalFile, AnUndoThatCannotFinishIsFinishedAtTheNextStart) {
  testing::FakePlatform os;
  os.dirs = {"C:", "C:\\Journals", "C:\\Chess"};
  std::string error;
  std::unique_ptr<Journal> j = Journal::Create(os, kFolder, "Chess", "C:\\Chess", error);
  ASSERT_TRUE(j) << error;
  ASSERT_TRUE(j->Write({PathRecord(Record::kFolder, "C:\\Chess\\bin"),
                        PathRecord(Record::kEntry, "C:\\Chess\\bin\\chess.exe")}));
  os.dirs.insert("C:\\Chess\\bin");
  os.files["C:\\Chess\\bin\\chess.exe"] = "MZ";
  os.locked.insert("C:\\Chess\\bin\\chess.exe");
  const std::string path = j->path();

  EXPECT_EQ(j->Undo(os), Remains{"C:\\Chess\\bin\\chess.exe"});
  j.reset();
  EXPECT_TRUE(os.files.count(path));

  os.locked.clear();
  const std::vector<Recovered> found = RecoverUnfinished(os, os, kFolder);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].remains.empty());
  EXPECT_EQ(os.files.count("C:\\Chess\\bin\\chess.exe"), 0u);
  EXPECT_EQ(os.dirs.count("C:\\Chess\\bin"), 0u);
  EXPECT_EQ(os.files.count(path), 0u);
}

}  // namespace
}  // namespace qm::journal
