#include "catalogue/search.h"

#include <gtest/gtest.h>

#include "catalogue/loader.h"
#include "unit/catalogue/load_text.h"

namespace qm::catalogue {
namespace {

// ASCII lower-casing plus the one non-ASCII capital the cases use, so the tests can tell that
// captions, descriptions and notes all go through the injected function.
std::string TestLower(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC3\x89") {  // É -> é
      out += "\xC3\xA9";
      ++i;
    } else {
      char c = text[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

// UTF-8, as its byte-order mark says.
const char kCatalogue[] =
    "\xEF\xBB\xBF"
    "<CATEGORY>\n<NAME>Office Tools</NAME>\n"
    "<CATEGORY_DESCR>For work at the DESK</CATEGORY_DESCR>\n"
    "<PROGRAM>\n<NAME>Word Viewer</NAME>\n<DESCR>Reads documents</DESCR>\n"
    "<NOTE>Needs a Printer</NOTE>\n</PROGRAM>\n"
    "<PROGRAM>\n<NAME>Calc</NAME>\n<DESCR>A spreadsh</DESCR>\n<NOTE>eet for sums</NOTE>\n"
    "</PROGRAM>\n</CATEGORY>\n"
    "<PROGRAM>\n<NAME>Soleil d'\xC3\xA9t\xC3\xA9</NAME>\n<DESCR>Plage</DESCR>\n"
    "<NOTE>\xC3\x89TUDE</NOTE>\n</PROGRAM>\n";

TEST(SearchTree, TitlesDescriptionsAndNotes) {
  Catalogue cat = Load(kCatalogue);
  ASSERT_EQ(cat.tree.Count(), 4u);
  struct {
    const char* text;
    bool titlesOnly;
    std::vector<int> want;
  } cases[] = {
      {"WORD", true, {1}},               // the title in any case
      {"viewer", false, {1}},            // titles are searched without titles only too
      {"office", true, {0}},             // categories like programs
      {"desk", false, {0}},              // a category's description
      {"desk", true, {}},                //   but not among titles only
      {"DOCUMENTS", false, {1}},         // a description
      {"printer", false, {1}},           // a note
      {"printer", true, {}},             //   not among titles only
      {"spreadsheet", false, {2}},       // description directly followed by the note
      {"documentsneeds", false, {1}},    //   with no separator between them
      {"documents needs", false, {}},    //   so a blank there is not found
      {"\xC3\x89T\xC3\x89", true, {3}},  // an accented capital finds the small letter
      {"\xC3\xA9tude", false, {3}},      // and the other way round in a note
      {"o", true, {0, 1, 3}},            // every match, in tree order
      {"", false, {}},                   // an empty text occurs nowhere
      {"zebra", false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SearchTree(cat, c.text, c.titlesOnly, TestLower), c.want)
        << '"' << c.text << "\" titles only " << c.titlesOnly;
}

TEST(SearchTVItem, ComparesWithTheTextAsGiven) {
  Catalogue cat = Load(kCatalogue);
  // The text is expected lower-cased already: an upper-case text never matches.
  EXPECT_TRUE(SearchTVItem(cat, "word", 1, true, TestLower));
  EXPECT_FALSE(SearchTVItem(cat, "WORD", 1, true, TestLower));
  EXPECT_FALSE(SearchTVItem(cat, "", 1, false, TestLower));
  // Nodes outside the tree match nothing.
  EXPECT_FALSE(SearchTVItem(cat, "o", -1, false, TestLower));
  EXPECT_FALSE(SearchTVItem(cat, "o", 4, false, TestLower));
}

}  // namespace
}  // namespace qm::catalogue
