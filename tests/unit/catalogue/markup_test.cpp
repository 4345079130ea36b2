#include "catalogue/markup.h"

#include <gtest/gtest.h>

namespace qm::catalogue {
namespace {

TEST(GetTagValue, ClosingTagRemovedOnlyInCapitals) {
  EXPECT_EQ(GetTagValue("<size>1200</SIZE>", "SIZE"), "1200");
  EXPECT_EQ(GetTagValue("<size>1200</size>", "SIZE"), "1200</size>");
  EXPECT_EQ(GetTagValue("<SIZE>", "SIZE"), "");
  EXPECT_EQ(GetTagValue("<SIZE>12</SIZE> ", "SIZE"), "12</SIZE> ");
  EXPECT_FALSE(GetTagValue("<SIZES>1</SIZES>", "SIZE").has_value());
  EXPECT_FALSE(GetTagValue("<SIZ", "SIZE").has_value());
  EXPECT_FALSE(GetTagValue(" <SIZE>1", "SIZE").has_value());
}

TEST(GetElementText, TakesTextBeforeClosingTagOfAnyCase) {
  EXPECT_EQ(GetElementText("<TITLE>My Disc</title>", "TITLE"), "My Disc");
  EXPECT_EQ(GetElementText("<TITLE>My Disc", "TITLE"), "");
  EXPECT_EQ(GetElementText("<TITLE></TITLE>abc</TITLE>", "TITLE"), "</TITLE>abc");
  EXPECT_EQ(GetElementText("<TITLE>a</TITLE>b</TITLE>", "TITLE"), "a");
  // The opening tag is not looked at.
  EXPECT_EQ(GetElementText("xxxxxxGames</NAME>", "NAME"), "Games");
  EXPECT_EQ(GetElementText("<NAME>", "NAME"), "");
}

TEST(DecodeEntities, FixedOrderAndCaseSensitive) {
  EXPECT_EQ(DecodeEntities("&amp;lt;"), "&lt;");
  EXPECT_EQ(DecodeEntities("&LT;"), "&LT;");
  EXPECT_EQ(DecodeEntities("a &lt;b&gt; &quot;c&quot; &apos;d&apos; &amp; e"),
            "a <b> \"c\" 'd' & e");
  EXPECT_EQ(DecodeEntities("&amp;amp;"), "&amp;");
  EXPECT_EQ(DecodeEntities("&&lt;&am&amp;p;&lt&"), "&<&am&p;&lt&");
}

TEST(FixSlashes, AddressesStayAndPathsTurn) {
  EXPECT_EQ(FixSlashes("http://x/y"), "http://x/y");
  EXPECT_EQ(FixSlashes("HTTP://x/y"), "HTTP://x/y");
  EXPECT_EQ(FixSlashes("FTP://x/y"), "FTP://x/y");
  EXPECT_EQ(FixSlashes("ftp://x/y"), "ftp:\\\\x\\y");
  EXPECT_EQ(FixSlashes("chess/setup.zip"), "chess\\setup.zip");
}

TEST(StripMarkup, RemovesListedTagsAndScriptSections) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text", "plain text"},
      {"<b>bold</b> <i>it</i> <u>u</u><hr/><h1>T</h1><h2>S</h2>", "bold it uTS"},
      {"<B>kept</B> <p>kept</p>", "<B>kept</B> <p>kept</p>"},
      {"a<SCRIPT type=x>evil()</Script>b", "ab"},
      {"a<script>1</script>b<script>2</script>c", "abc"},
      {"x</script>y<script>z", "x</script>y<script>z"},
      {"<b>x</b></script>y<script>z", "x</script>y<script>z"},
      {"a<scr<b>ipt>x</script>b", "ab"},
      // A removal closes the text up: a tag that forms there goes when its own turn comes
      // later, and stays when its turn is past; one removal never looks at what it joined.
      {"<<i>b>x", "x"},
      {"<<b>i>x", "<i>x"},
      {"<</b>b>>", "<b>>"},
      {"<h<b>1>", "<h1>"},
      {"<b<b>>", "<b>"},
      {"<hr/ <h1 <h1> </b", "<hr/ <h1  </b"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripMarkup(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm::catalogue
