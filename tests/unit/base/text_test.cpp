/*
 * Tests the text helpers the catalogue and installer build on: parsing of catalogue numbers,
 * ASCII-only trimming and case folding, the word-at-a-time case-insensitive comparisons, ANSI
 * code-page conversion, the shortcut character of a caption, and the default interface texts.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "catalogue/texts.h"

namespace qm {
namespace {

// A "$", "0x" or "x" prefix means hexadecimal, in either case, and a sign may precede it. Leading
// spaces are allowed, but a tab, trailing spaces or any other character is not. A hex value is
// taken as a 32-bit pattern ("$FFFFFFFF" is 4294967295, read as -1), while decimal 2147483648 is
// rejected as out of range.
TEST(ParseInt32, CatalogueNumbers) {
  struct {
    const char* in;
    std::optional<int32_t> want;
  } cases[] = {
      {"0", 0},
      {"1200", 1200},
      {"  42", 42},
      {"-5", -5},
      {"+7", 7},
      {"$10", 16},
      {"0x1f", 31},
      {"X1F", 31},
      {"x10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"12 ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"\t5", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.in), c.want) << c.in;
}

TEST(Text, TrimAndCaseTouchOnlyAscii) {
  EXPECT_EQ(TrimControl("\x01 \t a b \r\n\x1f"), "a b");
  EXPECT_EQ(TrimControl("\xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(TrimRightControl("  a  "), "  a");
  EXPECT_EQ(AsciiUpper("abc\xC3\xA9z"), "ABC\xC3\xA9Z");
  EXPECT_EQ(FindNoCase("xx</Script>", "</SCRIPT>"), 2u);
}

// The comparisons work on eight characters at once; every byte, at every place of a word and
// of the tail, must compare as one character at a time would.
TEST(Text, CaseInsensitiveComparisonsTakeEveryByteAlike) {
  // up uppercases ASCII letters only. Eleven bytes give one full eight-byte word plus a three-byte
  // tail, and at walks every place.
  auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 11; ++at) {
      std::string upper(11, 'Q'), line(11, 'q');
      line[at] = static_cast<char>(b);
      upper[at] = static_cast<char>(up(static_cast<unsigned char>(b)));
      EXPECT_TRUE(EqualsNoCase(line, upper)) << b << " at " << at;
      EXPECT_TRUE(StartsWithUpper(line + "tail", upper)) << b << " at " << at;
      // Any other byte in that place differs.
      for (int other : {b ^ 0x20, b ^ 0x01, b ^ 0x80}) {
        if (up(static_cast<unsigned char>(other)) == up(static_cast<unsigned char>(b))) continue;
        std::string changed = upper;
        changed[at] = static_cast<char>(up(static_cast<unsigned char>(other)));
        EXPECT_FALSE(EqualsNoCase(line, changed)) << b << " against " << other << " at " << at;
        EXPECT_FALSE(StartsWithUpper(line, changed)) << b << " against " << other << " at " << at;
      }
    }
  }
}

TEST(Codepage, AnsiRoundTrip) {
  std::string all;
  // Every byte value except zero must survive the conversion to UTF-8 and back.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
  // A character the code page lacks becomes "?".
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");     // not in the code page
}

TEST(ShortcutCharacter, FirstSingleAmpersandMarksIt) {
  struct {
    const char* caption;
    const char* want;
  } cases[] = {
      {"&Install", "I"},
      {"E&xit", "x"},
      {"Save && &Quit", "Q"},  // "&&" is an ampersand, not a marker
      {"A&&B", ""},            // only doubled ones
      {"Trailing&", ""},       // nothing after the marker
      {"&\xC3\x9C"
       "bersicht",
       "\xC3\x9C"},        // the whole UTF-8 character
      {"&One &Two", "O"},  // the first marker counts
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutCharacter(c.caption), c.want) << c.caption;
}

TEST(InterfaceTexts, SeventyTwoKeysWithTheirDefaults) {
  const auto& keys = catalogue::LanguageKeys();
  // LanguageKeys must hold exactly 72 keys. INSTALLOF2 defaults to an empty text. FindText returns
  // nullptr for a name that is not a key, such as "EXIT".
  EXPECT_EQ(keys.size(), 72u);
  catalogue::TLanguageQMBasic t;
  catalogue::SetDefaultTexts(t);
  EXPECT_EQ(t.INSTALL, "&Install");
  EXPECT_EQ(t.DISKFREELOW, "Not enough free disk space on target drive!");
  EXPECT_EQ(t.INSTALLOF2, "");
  EXPECT_EQ(t.UNINSTALLSHORTCUTS, "Removing shortcuts...");
  EXPECT_EQ(*catalogue::FindText(t, "ERROR"), "Error");
  EXPECT_EQ(catalogue::FindText(t, "EXIT"), nullptr);
}

}  // namespace
}  // namespace qm
