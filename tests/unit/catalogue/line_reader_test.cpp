#include "catalogue/line_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/file_io.h"

namespace qm::catalogue {
namespace {

std::vector<std::string> ReadAll(std::string data, std::vector<bool>* eofs = nullptr) {
  PlainLineSource source(std::move(data));
  CatalogueReader reader(source);
  std::vector<std::string> lines;
  bool eof = reader.AtEnd();
  while (!eof) {
    lines.push_back(reader.ReadQMLine(eof));
    if (eofs) eofs->push_back(eof);
  }
  return lines;
}

TEST(ReadQMLine, LineBreaksOfEveryKindGiveTheSameLines) {
  std::vector<std::string> want = {"<A>", "b", "c"};
  EXPECT_EQ(ReadAll("<A>\r\nb\r\nc\r\n"), want);
  EXPECT_EQ(ReadAll("<A>\nb\nc\n"), want);
  EXPECT_EQ(ReadAll("<A>\nb\nc"), want);
  EXPECT_EQ(ReadAll("  <A> \t\n\tb\x01\nc  "), want);
}

TEST(ReadQMLine, CarriageReturnsAloneJoinTheFileIntoOneLine) {
  EXPECT_EQ(ReadAll("a\rb\rc\r"), std::vector<std::string>{"abc"});
}

TEST(ReadQMLine, Character26EndsTheFile) {
  std::vector<bool> eofs;
  EXPECT_EQ(ReadAll("a\nb\x1a\nc\nd\n", &eofs), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(eofs, (std::vector<bool>{false, true}));
  EXPECT_TRUE(ReadAll("\x1a"
                      "abc")
                  .empty());
}

TEST(ReadQMLine, EndOfFileComesWithTheLastLine) {
  std::vector<bool> eofs;
  ReadAll("a\nb\n", &eofs);
  EXPECT_EQ(eofs, (std::vector<bool>{false, true}));
  EXPECT_TRUE(ReadAll("").empty());
}

TEST(ReadQMLine, DecodesAnsiOrUtf8WithByteOrderMark) {
  // E9 is e-acute in the ANSI code page; with a BOM the bytes are taken as UTF-8.
  EXPECT_EQ(ReadAll("caf\xE9\n"), std::vector<std::string>{"caf\xC3\xA9"});
  EXPECT_EQ(ReadAll("\xEF\xBB\xBF<TITLE>caf\xC3\xA9\n"),
            std::vector<std::string>{"<TITLE>caf\xC3\xA9"});
}

// Lines and end-of-file states of a source, read to its end.
std::vector<std::pair<std::string, bool>> Drain(RawLineSource& source) {
  std::vector<std::pair<std::string, bool>> out;
  while (!source.AtEnd()) {
    std::string line = source.NextLine();
    out.emplace_back(line, source.AtEnd());
  }
  return out;
}

TEST(FileLineSource, GivesTheLinesOfTheWholeTextWhateverItsPieces) {
  const std::string path =
      PathUtf8(std::filesystem::temp_directory_path() /
               ("qm_lines_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())));
  const std::string texts[] = {"",
                               "\r\n",
                               "<A>\r\nb\r\nc\r\n",
                               "<A>\nb\nc",
                               "a\rb\rc\r",
                               "a\r\r\nb\r",
                               "a\nb\x1a\nc\nd\n",
                               "\x1a"
                               "abc",
                               "abc\x1a",
                               std::string(40, 'x') + "\r\n" + std::string(3, 'y') + "\n\n"};
  for (const std::string& text : texts) {
    ASSERT_TRUE(WriteWholeFile(path, text));
    PlainLineSource whole(text);
    const auto want = Drain(whole);
    for (size_t chunk : {1, 2, 3, 7, 1 << 20}) {
      FileLineSource source(chunk);
      ASSERT_TRUE(source.Open(path));
      EXPECT_EQ(Drain(source), want)
          << "chunk " << chunk << ", text " << testing::PrintToString(text);
    }
  }
  std::filesystem::remove(path);
  FileLineSource missing;
  EXPECT_FALSE(missing.Open(path));
}

}  // namespace
}  // namespace qm::catalogue
