#include "catalogue/details.h"

#include <gtest/gtest.h>

#include "catalogue/loader.h"
#include "unit/catalogue/load_text.h"

namespace qm::catalogue {
namespace {

TEST(FormatSizeText, UnitsAndSeparators) {
  TLanguageQMBasic t;
  SetDefaultTexts(t);
  NumberFormat f;
  struct {
    int64_t kb;
    const char* want;
  } cases[] = {{0, "0 KB"},
               {512, "512 KB"},
               {1023, "1,023 KB"},
               {1024, "1 MB"},
               {1535, "1 MB"},
               {1023999, "999 MB"},
               {1024000, "1.0 GB"},
               {1048576, "1.0 GB"},
               {1500000, "1.4 GB"},
               {2097152, "2.0 GB"},
               {-5, "-5 KB"},
               {-1500, "-1,500 KB"},
               {2147483647, "2,048.0 GB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.kb, t, f), c.want) << c.kb;
  NumberFormat german{".", ","};
  EXPECT_EQ(FormatSizeText(1500000, t, german), "1,4 GB");
  EXPECT_EQ(FormatSizeText(1000, t, german), "1.000 KB");
}

TEST(DescribeEntry, ProgramsAndCategories) {
  Catalogue cat = Load(
      "<SHOWCDNO>NO</SHOWCDNO>\n<SHOWCUSTOM2>YES</SHOWCUSTOM2>\n"
      "<CATEGORY>\n<NAME>Cat</NAME>\n"
      "<PROGRAM>\n<NAME>Run</NAME>\n<PGMNAME>a.exe</PGMNAME>\n<GOBUTTON>Run</GOBUTTON>\n"
      "<SIZE>1200</SIZE>\n<CUSTOM2>Puzzle</CUSTOM2>\n<MORE>docs/a.nfo</MORE>\n"
      "<DESCR>d</DESCR>\n<NOTE>n</NOTE>\n"
      "<SCREENSHOTS>\n<FILENAME>1.jpg</FILENAME>\n<FILENAME>2.jpg</FILENAME>\n"
      "<FILENAME>3.jpg</FILENAME>\n</SCREENSHOTS>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>Lower</NAME>\n<PGMNAME>b.zip</PGMNAME>\n<GOBUTTON>play</GOBUTTON>\n"
      "<SIZE>12a</SIZE>\n<MORE>-</MORE>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>Dash</NAME>\n<PGMNAME>-</PGMNAME>\n<GOBUTTON>View</GOBUTTON>\n"
      "<SCREENSHOTS>\n<FILENAME>only.jpg</FILENAME>\n</SCREENSHOTS>\n</PROGRAM>\n");
  NumberFormat f;
  EntryDetails cat0 = DescribeEntry(cat, 0, f);
  EXPECT_FALSE(cat0.quickInfoVisible);
  EXPECT_EQ(cat0.actionCaption, "&Install");
  EXPECT_FALSE(cat0.actionEnabled);
  EXPECT_FALSE(cat0.actionHint.has_value());
  EXPECT_FALSE(cat0.hasScreenshotList);

  EntryDetails run = DescribeEntry(cat, 1, f);
  EXPECT_TRUE(run.quickInfoVisible);
  EXPECT_EQ(run.actionCaption, "&Run");
  EXPECT_TRUE(run.actionEnabled);
  EXPECT_EQ(run.actionHint, "a.exe");
  EXPECT_EQ(run.quickInfoValues, (std::vector<std::string>{"1 MB", "Puzzle"}));
  EXPECT_TRUE(run.moreVisible);
  EXPECT_EQ(run.moreHint, "docs\\a.nfo");
  EXPECT_TRUE(run.screenshotButtonsVisible);
  EXPECT_EQ(run.screenshotCounter, "1 of 3");
  EXPECT_EQ(run.description, "d");
  EXPECT_EQ(run.note, "n");

  EntryDetails lower = DescribeEntry(cat, 2, f);
  EXPECT_FALSE(lower.actionCaption.has_value()) << "an unknown caption keeps the previous one";
  EXPECT_TRUE(lower.actionEnabled);
  EXPECT_EQ(lower.quickInfoValues, (std::vector<std::string>{"Unknown size!", ""}));
  EXPECT_FALSE(lower.moreVisible);

  EntryDetails dash = DescribeEntry(cat, 3, f);
  EXPECT_EQ(dash.actionCaption, "&Install");
  EXPECT_FALSE(dash.actionEnabled);
  EXPECT_FALSE(dash.actionHint.has_value());
  EXPECT_TRUE(dash.hasScreenshotList);
  EXPECT_FALSE(dash.screenshotButtonsVisible);

  cat.settings.CatalogueEncrypted = true;
  EXPECT_FALSE(DescribeEntry(cat, 1, f).actionHint.has_value());
}

// Every character 10 units wide, a dot 4: the cut is found by measuring, not by counting bytes.
int TestWidth(std::string_view text) {
  int w = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) w += c == '.' ? 4 : 10;
  return w;
}

TEST(FitWithEllipsis, CutsAtTheLongestStartThatFits) {
  struct {
    const char* text;
    int width;
    const char* shown;
  } cases[] = {
      {"Publisher", 90, "Publisher"},                            // exactly fits
      {"Publishers", 90, "Publish..."},                          // 70 + 12
      {"M\xC3\xBCller & S\xC3\xB6hne", 80, "M\xC3\xBCller..."},  // blank before dots dropped
      {"S\xC3\xB6hne", 40, "S\xC3\xB6..."},                      // never half a character
      {"Long", 10, "..."},                                       // nothing else fits
      {"two\r\nlines", 200, "two  lines"},                       // always one line
      {"", 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitWithEllipsis(c.text, c.width, TestWidth), c.shown) << c.text << " in " << c.width;
}

}  // namespace
}  // namespace qm::catalogue
