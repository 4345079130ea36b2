#include "catalogue/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/file_io.h"
#include "catalogue/dump.h"
#include "catalogue/startup.h"
#include "unit/catalogue/load_text.h"

namespace qm::catalogue {
namespace {

std::vector<std::string> Texts(const Catalogue& cat) {
  std::vector<std::string> t;
  for (const auto& n : cat.tree.nodes) t.push_back(n.text);
  return t;
}

std::vector<std::string> Strings(const TextList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

TEST(Loader, WorkedExample) {
  Catalogue cat = Load(
      "<TITLE>My Disc</TITLE>\n"
      "<CATEGORY>\n"
      "<NAME>Games</NAME>\n"
      "<ICON>0</ICON>\n"
      "<ICONEX>1</ICONEX>\n"
      "<PROGRAM>\n"
      "<NAME>Chess\n"
      "<PGMNAME>chess/setup.zip\n"
      "<SIZE>1200</SIZE>\n"
      "<DESCR>a board game for two players</DESCR>\n"
      "</PROGRAM>\n"
      "</CATEGORY>\n"
      "<PROGRAM>\n"
      "<NAME>Readme");
  ASSERT_EQ(Texts(cat), (std::vector<std::string>{"Games", "Chess", "Readme"}));
  EXPECT_EQ(cat.tree.nodes[0].parent, -1);
  EXPECT_EQ(cat.tree.nodes[1].parent, 0);
  EXPECT_EQ(cat.tree.nodes[2].parent, -1);
  EXPECT_EQ(cat.tree.nodes[0].imageIndex, 0);
  EXPECT_EQ(cat.tree.nodes[1].imageIndex, -1);
  const MenuDataRec& games = cat.MenuData[0];
  EXPECT_TRUE(games.IsCategory);
  EXPECT_EQ(games.IconIndex, 0);
  EXPECT_EQ(games.ExpandedIconIndex, 1);
  EXPECT_EQ(games.ArchivePassword, "");
  const MenuDataRec& chess = cat.MenuData[1];
  EXPECT_FALSE(chess.IsCategory);
  EXPECT_EQ(chess.ProgramFile, "chess\\setup.zip");
  EXPECT_EQ(chess.Size, "1200");
  EXPECT_EQ(chess.Description, "a board game for two players");
  EXPECT_EQ(chess.ArchivePassword, "-");
  EXPECT_EQ(chess.DiscNo, "-");
  EXPECT_EQ(chess.InstallPath, "Temp\\");
  EXPECT_EQ(chess.ActionCaption, "Install");
  EXPECT_EQ(cat.MenuData[2].Size, "? MB");
  EXPECT_EQ(cat.MenuData.size(), 3u);
  EXPECT_EQ(FinishedCaption(cat), "Setup - My Disc");
}

TEST(Loader, CategoriesNestAndSurplusClosingTagsAreHarmless) {
  Catalogue cat = Load(
      "</CATEGORY>\n<PROGRAM>\n<NAME>A</NAME>\n</PROGRAM>\n<PROGRAM>\n<NAME>B\n</PROGRAM>\n"
      "<CATEGORY>\n<NAME>Outer</name>\n<CATEGORY> ignored\n<NAME>Inner</NAME>\n"
      "<PROGRAM>\n<NAME>Deep\n</PROGRAM>\n</CATEGORY>\n</CATEGORY>\n</CATEGORY>\n"
      "<program>\n<NAME>Root\n</program>\n");
  ASSERT_EQ(Texts(cat), (std::vector<std::string>{"A", "B", "Outer", "Inner", "Deep", "Root"}));
  std::vector<int> parents;
  for (const auto& n : cat.tree.nodes) parents.push_back(n.parent);
  EXPECT_EQ(parents, (std::vector<int>{-1, -1, -1, 2, 3, -1}));
}

TEST(Loader, ProgramTagWithTrailingTextIsReadAsTopLevelLines) {
  Catalogue cat = Load(
      "<CATEGORY>\n<NAME>Cat</NAME>\n"
      "<PROGRAM> x\n<NAME>Lost</NAME>\n<ICON>3</ICON>\n<CUSTOM1>Publisher</CUSTOM1>\n"
      "</PROGRAM>\n");
  ASSERT_EQ(Texts(cat), std::vector<std::string>{"Cat"});
  EXPECT_EQ(cat.MenuData[0].IconIndex, 3);
  EXPECT_EQ(cat.tree.nodes[0].imageIndex, 3);
  EXPECT_EQ(cat.LanguageTexts.CUSTOM1, "Publisher");
}

TEST(Loader, ProgramFieldsAndFilters) {
  Catalogue cat = Load(
      "<PROGRAM>\n"
      "<NAME>Tom &amp; Jerry</NAME>\n"
      "<INSTALLPATH>{pf}/T&amp;J</INSTALLPATH>\n"
      "<PGMNAME>a/b&amp;.zip</PGMNAME>\n"
      "<MORE>docs/r&amp;d.nfo</MORE>\n"
      "<CDNO>2</CDNO>\n"
      "<CUSTOM3>x &lt; y</CUSTOM3>\n"
      "<ICON>$10</ICON>\n"
      "<ARCHIVE_PWD>p&amp;w</ARCHIVE_PWD>\n"
      "<GOBUTTON>Play</GOBUTTON>\n"
      "<SIZE>12</size>\n"
      "<NOTE>n1\n  n2  \n</NOTE>\n"
      "<SCRIPT>run: a&amp;b\nmsg: <b>x</b></SCRIPT>\n"
      "</PROGRAM>\n");
  ASSERT_EQ(Texts(cat), std::vector<std::string>{"Tom & Jerry"});
  const MenuDataRec& e = cat.MenuData[0];
  EXPECT_EQ(e.InstallPath, "{pf}/T&amp;J");
  EXPECT_EQ(e.ProgramFile, "a\\b&amp;.zip");
  EXPECT_EQ(e.MoreFile, "docs\\r&d.nfo");
  EXPECT_EQ(e.DiscNo, "2");
  EXPECT_EQ(e.Custom3, "x < y");
  EXPECT_EQ(cat.tree.nodes[0].imageIndex, 16);
  EXPECT_EQ(e.IconIndex, 0);
  EXPECT_EQ(e.ArchivePassword, "p&w");
  EXPECT_EQ(e.ActionCaption, "Play");
  EXPECT_EQ(e.Size, "12</size>");
  EXPECT_EQ(e.Note, "n1\r\nn2");
  EXPECT_EQ(e.Script, "run: a&b\r\nmsg: <b>x</b>");
}

TEST(Loader, DescriptionBlocks) {
  Catalogue cat = Load(
      "<PROGRAM>\n<NAME>P1\n<DESCR>line one <b>bold</b>\nline two\nline three   </DESCR>\n"
      "</PROGRAM>\n"
      "<PROGRAM>\n<NAME>P2\n<DESCR>\nstarts below\n</DESCR>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>P3\n<DESCR>not closed </DESCR> here\nstill</DESCR>\n</PROGRAM>\n"
      "<CATEGORY>\n<NAME>C</NAME>\n<CATEGORY_DESCR>about &amp; <i>C</i></CATEGORY_DESCR>\n");
  EXPECT_EQ(cat.MenuData[0].Description, "line one bold\r\nline two\r\nline three");
  EXPECT_EQ(cat.MenuData[1].Description, "\r\nstarts below");
  EXPECT_EQ(cat.MenuData[2].Description, "not closed </DESCR> here\r\nstill");
  EXPECT_EQ(cat.MenuData[3].Description, "about & C");
}

TEST(Loader, ScreenshotLists) {
  Catalogue cat = Load(
      "<PROGRAM>\n<NAME>A\n<SCREENSHOTS><FILENAME>no.jpg</FILENAME>\n"
      "<FILENAME>a/1.jpg</FILENAME>\njunk\n<FILENAME>2&amp;.png\n</SCREENSHOTS>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>B\n</PROGRAM>\n"
      "<CATEGORY>\n<NAME>C</NAME>\n<PICTURE>pics/c.jpg</PICTURE>\n");
  ASSERT_TRUE(cat.MenuData[0].Screenshots.has_value());
  EXPECT_EQ(Strings(*cat.MenuData[0].Screenshots),
            (std::vector<std::string>{"a\\1.jpg", "2&.png"}));
  EXPECT_FALSE(cat.MenuData[1].Screenshots.has_value());
  EXPECT_EQ(Strings(*cat.MenuData[2].Screenshots), std::vector<std::string>{"pics\\c.jpg"});
}

TEST(Loader, LowerCaseScreenshotsCloseSwallowsTheRest) {
  Catalogue cat = Load(
      "<PROGRAM>\n<NAME>A\n<SCREENSHOTS>\n<FILENAME>1.jpg</FILENAME>\n</screenshots>\n"
      "</PROGRAM>\n<PROGRAM>\n<NAME>B\n<FILENAME>2.jpg</FILENAME>\n</PROGRAM>\n");
  EXPECT_EQ(Texts(cat), std::vector<std::string>{"A"});
  EXPECT_EQ(Strings(*cat.MenuData[0].Screenshots), (std::vector<std::string>{"1.jpg", "2.jpg"}));
}

TEST(Loader, TopLevelSettings) {
  Catalogue cat = Load(
      "<HANDLE>A&amp;B</HANDLE>\n<TASKBARNAME>  </TASKBARNAME>\n"
      "<SHOWCDNO>no</SHOWCDNO>\n<SHOWCUSTOM2>yes</SHOWCUSTOM2>\n<SHOWSCREENSHOTS>No\n"
      "<SHOWMORE>\n<MESSAGE1>one &amp; only</MESSAGE1>\n<MESSAGE7>seven</MESSAGE7>\n"
      "<MESSAGE8>eight</MESSAGE8>\n<ARCHIVEDIR>Data/Setups</ARCHIVEDIR>\n"
      "<MOREDIR></MOREDIR>\n<RESOURCEFILE>res&amp;.zip</RESOURCEFILE>\n"
      "<RESOURCEPWD>secret</RESOURCEPWD>\n<CUSTOM2>Genre</CUSTOM2>\n"
      "<PROGRAM>\n<NAME>P\n<STARTUPSCRIPT>msg: hi\n</STARTUPSCRIPT>\n"
      "<EXITSCRIPT>msg: bye</EXITSCRIPT>\n</PROGRAM>\n"
      "<STARTUPSCRIPT>msg: ignored</STARTUPSCRIPT>\n");
  const CatalogueSettings& s = cat.settings;
  EXPECT_EQ(cat.window.handle, "A&B");
  EXPECT_FALSE(cat.window.taskbarName.has_value());
  EXPECT_EQ(ApplicationTitle(cat), "Quillmarsh 2.3.1");
  EXPECT_FALSE(s.ShowDiscNo);
  EXPECT_TRUE(s.ShowCustom2);
  EXPECT_FALSE(s.ShowScreenshots);
  EXPECT_FALSE(s.ShowMore);
  EXPECT_EQ(cat.window.messages[0], "one & only");
  EXPECT_EQ(cat.window.messages[6], "seven");
  EXPECT_EQ(MessagePanelText(cat), "one & only\r\n\r\n\r\n\r\n\r\n\r\nseven");
  EXPECT_EQ(s.ArchiveDir, "Data\\Setups");
  EXPECT_EQ(s.ArchivePrefix, "Data\\Setups\\");
  EXPECT_EQ(s.MoreDir, "");
  EXPECT_EQ(s.MorePrefix, "");
  EXPECT_EQ(s.ResourceFile, "res&amp;.zip");
  EXPECT_EQ(s.ResourcePassword, "secret");
  EXPECT_EQ(s.StartupScript, "msg: hi\r\n");
  EXPECT_EQ(s.ExitScript, "msg: bye");
  EXPECT_EQ(QuickInfoCaptions(cat), "Size\r\nGenre");
  EXPECT_EQ(FinishedCaption(cat), "Setup");
}

TEST(Loader, ShowFlagsAreOnOnlyForYes) {
  struct {
    const char* line;
    bool on;
  } cases[] = {{"<SHOWCDNO>no</SHOWCDNO>", false},
               {"<SHOWCDNO>No", false},
               {"<SHOWCDNO>", false},
               {"<SHOWCDNO>yes</SHOWCDNO>", true},
               {"<showcdno>YES", true},
               {"<SHOWCDNO>yes</showcdno>", false}};
  for (const auto& c : cases) {
    Catalogue cat = Load(std::string("<SHOWCDNO>NO\n") + c.line + "\n");
    EXPECT_EQ(cat.settings.ShowDiscNo, c.on) << c.line;
  }
  Catalogue defaults = Load("<PROGRAM>\n<NAME>x\n");
  EXPECT_EQ(QuickInfoCaptions(defaults), "Size\r\nDisc#");
}

TEST(Loader, IconSectionsAddUp) {
  Catalogue cat = Load(
      "<ICONS><NAME>a.ico</NAME>\n<NAME>  </NAME>\n<name>icons/b.ico</NAME>\nother\n</ICONS>\n"
      "<ICONS>\n<NAME>c.ico</NAME>\n</ICONS>\n<PROGRAM>\n<NAME>x\n");
  EXPECT_TRUE(cat.window.iconSection);
  EXPECT_EQ(cat.window.iconFiles, (std::vector<std::string>{"a.ico", "icons/b.ico", "c.ico"}));
}

TEST(Loader, LanguageSection) {
  Catalogue cat = Load(
      "<LANGUAGE>\n<PLAY>&amp;Spielen</PLAY>\n<kb>K&amp;B\n<BUTTON_HINTS>\n<RUN>hint</RUN>\n"
      "</BUTTON_HINTS>\n<EXIT>&amp;Quit</EXIT>\n<ERROR>Fehler</ERROR>\n<SEARCHTITLE>Find\n"
      "<MAINTITLE>Welcome</MAINTITLE>\n<CUSTOM1>not here</CUSTOM1>\n<INSTALLX>no</INSTALLX>\n"
      "</language>\n<PROGRAM>\n<NAME>x\n");
  const TLanguageQMBasic& t = cat.LanguageTexts;
  EXPECT_EQ(t.PLAY, "&Spielen");
  EXPECT_EQ(t.KB, "K&B");
  EXPECT_EQ(t.RUN, "&Run");
  EXPECT_EQ(*cat.window.exitCaption, "&Quit");
  EXPECT_EQ(cat.LanguageTexts.UNINSTALLREMOVEDMSG1, "");
  EXPECT_EQ(*FindText(cat.LanguageTexts, "ERROR"), "Fehler");
  EXPECT_EQ(*cat.window.searchCaption, "Find");
  EXPECT_EQ(t.SEARCHTITLE, "Find");
  EXPECT_EQ(*cat.window.headline1, "Welcome");
  EXPECT_FALSE(cat.window.headline2.has_value());
  EXPECT_EQ(t.CUSTOM1, "Custom1");
  EXPECT_EQ(t.INSTALL, "&Install");
  EXPECT_EQ(Texts(cat), std::vector<std::string>{"x"});
}

TEST(Loader, LanguageSectionEndsWithTheFile) {
  // A closing line at the very end without a line break ends the section normally.
  Catalogue closed = Load("<PROGRAM>\n<NAME>x\n</PROGRAM>\n<LANGUAGE>\n<YES>Ja\n</LANGUAGE>");
  EXPECT_EQ(closed.LanguageTexts.YES, "Ja");
  // A key line as the file's last line, with no closing line, is not applied.
  Catalogue open = Load("<PROGRAM>\n<NAME>x\n</PROGRAM>\n<LANGUAGE>\n<YES>Ja\n<OK>Gut");
  EXPECT_EQ(open.LanguageTexts.YES, "Ja");
  EXPECT_EQ(open.LanguageTexts.OK, "&OK");
  // The first line after the opening line is always taken as a key line.
  Catalogue empty = Load("<LANGUAGE>\n</LANGUAGE>\n<YES>Ja\n</LANGUAGE>\n<PROGRAM>\n<NAME>x\n");
  EXPECT_EQ(empty.LanguageTexts.YES, "Ja");
}

TEST(Loader, DefaultSizeFollowsTheTextAtCreation) {
  Catalogue cat =
      Load("<PROGRAM>\n<NAME>a\n</PROGRAM>\n<LANGUAGE>\n<MB>Mo\n</LANGUAGE>\n<PROGRAM>\n<NAME>b\n");
  EXPECT_EQ(cat.MenuData[0].Size, "? MB");
  EXPECT_EQ(cat.MenuData[1].Size, "? Mo");
}

TEST(Loader, CatalogueArrayDoublesWhenFull) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "<PROGRAM>\n<NAME>p" + std::to_string(i) + "\n</PROGRAM>\n";
  Catalogue full = Load(text);
  EXPECT_EQ(full.MenuDataLength, 150u);
  Catalogue more = Load(text + "<PROGRAM>\n<NAME>last\n</PROGRAM>\n");
  EXPECT_EQ(more.MenuDataLength, 300u);
  EXPECT_EQ(more.tree.Count(), 151u);
  EXPECT_EQ(more.Entry(150)->DiscNo, "-");
  EXPECT_EQ(more.Entry(151), nullptr);  // nothing loaded beyond the last entry
}

TEST(Loader, LinesBeforeAnyEntryAreIgnored) {
  Catalogue cat = Load(
      "<ICON>1</ICON>\n<ICONEX>2</ICONEX>\n<PICTURE>x.jpg</PICTURE>\n"
      "<CATEGORY_DESCR>d</CATEGORY_DESCR>\n<PROGRAM>\n<ICON>4</ICON>\n<NAME>p\n</PROGRAM>\n");
  ASSERT_EQ(cat.tree.Count(), 1u);
  EXPECT_EQ(cat.tree.nodes[0].imageIndex, -1);
  EXPECT_EQ(cat.MenuData[0].Description, "");
}

TEST(Loader, NothingThatMakesANodeLeavesTheTreeEmpty) {
  EXPECT_EQ(Load("").tree.Count(), 0u);
  EXPECT_EQ(Load("<TITLE>x</TITLE>\n<PROGRAM>\n<SIZE>1\n</PROGRAM>\n").tree.Count(), 0u);
}

TEST(ReadBlock, StopsAfterTheLineLimit) {
  std::string text;
  for (int i = 0; i < kMaxBlockLines + 5; ++i) text += "l" + std::to_string(i) + "\n";
  PlainLineSource source(text);
  CatalogueReader reader(source);
  bool eof = false;
  std::string last;
  std::string block = ReadBlock(reader, "DESCR", "<DESCR>first", eof, &last);
  size_t lines = 1;
  for (char c : block) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(kMaxBlockLines));
  EXPECT_EQ(last, "l" + std::to_string(kMaxBlockLines - 2));
  EXPECT_EQ(reader.ReadQMLine(eof), "l" + std::to_string(kMaxBlockLines - 1));
}

// The values are views of the bytes the reader kept (the file's own blocks, or copies where a
// value changed); the catalogue keeps them after the reader and its file are gone, and a copy of
// the catalogue after the catalogue itself. Read a few bytes at a time, lines and values lie
// across the file's blocks.
TEST(Loader, ValuesOutliveTheReaderTheFileAndTheCatalogue) {
  const std::string path =
      PathUtf8(std::filesystem::temp_directory_path() /
               ("qm_kept_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())));
  const std::string texts[] = {
      // Values as written, decoded, with slashes turned, blocks of one and of several lines,
      // mark-up removed, a screenshot list and a picture.
      "<CATEGORY>\r\n<NAME>Tom &amp; Jerry</NAME>\r\n<CATEGORY_DESCR>one line</CATEGORY_DESCR>\r\n"
      "<PROGRAM>\r\n<NAME>Chess</NAME>\r\n<PGMNAME>games/chess.zip</PGMNAME>\r\n"
      "<MORE>http://x/y</MORE>\r\n<SIZE>1200</SIZE>\r\n<CUSTOM3>a&lt;b</CUSTOM3>\r\n"
      "<DESCR>first\r\n<b>second</b> &amp; more  \r\n</DESCR>\r\n<NOTE><i>n</i></NOTE>\r\n"
      "<SCRIPT>line 1\r\nline 2</SCRIPT>\r\n<SCREENSHOTS>\r\n<FILENAME>a/1.jpg</FILENAME>\r\n"
      "<FILENAME>2.png</FILENAME>\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n</CATEGORY>\r\n"
      "<CATEGORY>\n<NAME>C</NAME>\n<PICTURE>pics/c.jpg</PICTURE>\n",
      // Carriage returns inside lines, ANSI letters, a line far longer than a block, and a last
      // line without a line break.
      "<PROGRAM>\r\n<NA\rME>caf\xE9\r\r\n<DESCR>" + std::string(300, 'x') + "</DESCR>\n<CDNO>2",
      // A UTF-8 text with its byte-order mark.
      "\xEF\xBB\xBF<PROGRAM>\n<NAME>\xC3\xA9t\xC3\xA9\n<INSTALLPATH>{pf}/\xC3\xA9\n",
  };
  for (const std::string& text : texts) {
    const std::string want = DumpCatalogueJson(Load(text));
    ASSERT_TRUE(WriteWholeFile(path, text));
    for (size_t chunk : {1, 5, 64}) {
      auto cat = std::make_unique<Catalogue>();
      {
        FileLineSource source(chunk);
        ASSERT_TRUE(source.Open(path));
        CatalogueReader reader(source);
        LoadCatalogue(reader, *cat);
      }
      EXPECT_EQ(DumpCatalogueJson(*cat), want) << "chunk " << chunk;
      const Catalogue copy = *cat;
      cat.reset();
      EXPECT_EQ(DumpCatalogueJson(copy), want) << "copy, chunk " << chunk;
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qm::catalogue
