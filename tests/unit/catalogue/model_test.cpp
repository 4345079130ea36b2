#include "catalogue/model.h"

#include <gtest/gtest.h>

#include "unit/catalogue/load_text.h"

namespace qm::catalogue {
namespace {

// Alike entries share their storage; a change to one of them must reach that one alone.
TEST(MenuData, ChangingOneOfAlikeEntriesLeavesTheOthers) {
  Catalogue cat = Load(
      "<CATEGORY>\n<NAME>a</NAME>\n<ICON>1</ICON>\n<CATEGORY>\n<NAME>b</NAME>\n<ICON>1</ICON>\n"
      "<CATEGORY>\n<NAME>c</NAME>\n<ICON>1</ICON>\n<PROGRAM>\n<NAME>p\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>q\n</PROGRAM>\n");
  ASSERT_EQ(cat.MenuData.size(), 5u);
  const MenuDataRec* first = cat.Entry(0);
  cat.MenuData[1].IconIndex = 7;
  cat.MenuData[3].ProgramFile = "x.zip";
  EXPECT_EQ(cat.Entry(0)->IconIndex, 1);
  EXPECT_EQ(first->IconIndex, 1);
  EXPECT_EQ(cat.Entry(1)->IconIndex, 7);
  EXPECT_EQ(cat.Entry(2)->IconIndex, 1);
  EXPECT_EQ(cat.Entry(3)->ProgramFile, "x.zip");
  EXPECT_EQ(cat.Entry(4)->ProgramFile, "");
  EXPECT_EQ(cat.Entry(4)->ArchivePassword, "-");

  // A copy is a catalogue of its own.
  MenuDataType copy = cat.MenuData;
  copy[2].IconIndex = 9;
  EXPECT_EQ(cat.MenuData[2].IconIndex, 1);
  EXPECT_EQ(copy[1].IconIndex, 7);
  EXPECT_EQ(copy.size(), 5u);
}

TEST(MenuData, AppendedEntriesStartEmptyAndKeepWhatIsWritten) {
  MenuDataType data;
  data.resize(3);
  data[0].IsCategory = true;
  data[1].ProgramFile = "a";
  MenuDataRec e;
  e.ProgramFile = "a";
  data.push_back(e);
  data.push_back(MenuDataRec{});
  data.emplace_back().Note = "n";
  std::vector<std::string> files, notes;
  for (const MenuDataRec& r : data) files.push_back(r.ProgramFile), notes.push_back(r.Note);
  EXPECT_EQ(files, (std::vector<std::string>{"", "a", "", "a", "", ""}));
  EXPECT_EQ(notes, (std::vector<std::string>{"", "", "", "", "", "n"}));
  EXPECT_TRUE(data[0].IsCategory);
  EXPECT_FALSE(data[2].IsCategory);
  data.resize(2);
  EXPECT_EQ(data.size(), 2u);
  EXPECT_EQ(data.emplace_back().ProgramFile, "");
  data.clear();
  EXPECT_TRUE(data.empty());
}

// Entries are packed once the next one is appended: only what differs from the loader's
// defaults is stored. Whatever an entry holds comes back unchanged.
TEST(MenuData, PackedEntriesKeepEveryField) {
  Catalogue cat;
  TextArena& texts = *cat.texts;
  MenuDataType& data = cat.MenuData;
  data.SetUnknownSize("? MB");
  std::vector<MenuDataRec> want;
  want.push_back(data.AppendNew(true));  // a category left at its defaults
  MenuDataRec& program = data.AppendNew(false);
  program.ProgramFile = texts.Keep("games\\chess.zip");
  program.DiscNo = "";  // differs from the default "-"
  program.Custom5 = texts.Keep("five");
  program.IconIndex = -2;
  program.ExpandedIconIndex = 7;
  const Text shots[] = {texts.Keep("a.jpg"), texts.Keep("b.png")};
  program.Screenshots = texts.KeepList(shots);
  want.push_back(program);
  data.SetUnknownSize("? Mo");  // the language section changed MB
  MenuDataRec& later = data.AppendNew(false);
  later.Screenshots = TextList();  // an empty list is a list
  want.push_back(later);
  MenuDataRec& plain = data.emplace_back();  // empty fields, no loader defaults
  plain.Script = texts.Keep("line 1\r\nline 2");
  want.push_back(plain);
  data.emplace_back();  // packs the entry before it
  want.push_back(MenuDataRec{});

  ASSERT_EQ(data.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(data.Get(i) == want[i]) << "entry " << i;
    EXPECT_TRUE(data[i] == want[i]) << "entry " << i;
  }
  EXPECT_EQ(data[0].Size, "? MB");
  EXPECT_EQ(data[0].ArchivePassword, "");
  EXPECT_EQ(data[1].ArchivePassword, "-");
  EXPECT_EQ(data[2].Size, "? Mo");
  EXPECT_EQ(data[1].ExpandedIconIndex, 7);
}

}  // namespace
}  // namespace qm::catalogue
