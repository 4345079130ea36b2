/*
 * Checks qmtool's catalogue lint. Each test writes a catalogue and the files it names into a
 * temporary disc folder, runs LintCatalogue, and looks for findings by line, severity and a phrase
 * of their text. Cases() holds one small broken catalogue per finding. The other tests cover the
 * exit status, the block line limit, catalogues that must give no finding, encrypted catalogues,
 * and rewriting SIZE lines from the sizes a report measured.
 */
#include "tools/qmtool/lint.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/file_io.h"
#include "catalogue/cipher.h"
#include "unit/engines/zip/zip_test_util.h"

namespace qm::tool {
namespace {

namespace fs = std::filesystem;
using engines::zip::test::TempFolder;
using engines::zip::test::TestEntry;
using engines::zip::test::WriteZip;

// A disc folder: files beside the catalogue.
class Disc {
 public:
  // Creates missing parent folders, writes the data and returns the path in UTF-8.
  std::string Put(const std::string& rel, const std::string& data) {
    fs::path p = dir_.path() / U8Path(rel);
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(WriteWholeFile(PathUtf8(p), data));
    return PathUtf8(p);
  }
  // A ZIP of one file of `bytes` bytes, encrypted when `password` is not empty.
  void Zip(const std::string& rel, size_t bytes, const std::string& password = "",
           bool badCrc = false) {
    fs::path p = dir_.path() / U8Path(rel);
    fs::create_directories(p.parent_path());
    // The single entry is always prog/data.bin filled with 'x', so it unpacks to exactly `bytes`
    // bytes.
    TestEntry e{"prog/data.bin", std::string(bytes, 'x')};
    e.password = password;
    e.badCrc = badCrc;
    WriteZip(p, {e});
  }
  LintReport Lint(const std::string& catalogue, const std::string& name = "install.xml",
                  const std::optional<std::string>& password = std::nullopt) {
    // The catalogue is written into the disc folder first, so the files it names are looked up
    // beside it.
    return LintCatalogue(Put(name, catalogue), password);
  }
  std::string Path(const std::string& rel) const { return PathUtf8(dir_.path() / U8Path(rel)); }

 private:
  // Each Disc has its own folder, so cases never see each other's files.
  TempFolder dir_;
};

// One "line: error: text" or "line: warning: text" per finding; failures print it, and tests
// compare whole listings with it.
std::string Listing(const LintReport& r) {
  std::string s;
  for (const LintFinding& f : r.findings)
    s += std::to_string(f.line) + (f.error ? ": error: " : ": warning: ") + f.text + "\n";
  return s;
}

// True when some finding has this line and severity and contains the phrase; the rest of its text
// may differ.
bool Has(const LintReport& r, int line, bool error, const std::string& phrase) {
  for (const LintFinding& f : r.findings)
    if (f.line == line && f.error == error && f.text.find(phrase) != std::string::npos) return true;
  return false;
}

// One small broken catalogue for each finding, with the line the finding must name.
struct Case {
  const char* what;
  std::string catalogue;
  int line;
  bool error;
  const char* phrase;
  // Puts files on the disc before linting; null when the case needs none.
  std::function<void(Disc&)> files = nullptr;
};

const std::string kProgram = "<PROGRAM>\n<NAME>Ok\n</PROGRAM>\n";  // keeps the tree non-empty

std::vector<Case> Cases() {
  return {
      // Structure.
      {"screenshot list closed in lower case",
       "<PROGRAM>\n<NAME>A\n<SCREENSHOTS>\n<FILENAME>a.png</FILENAME>\n</screenshots>\n"
       "</PROGRAM>\n<PROGRAM>\n<NAME>B\n</PROGRAM>\n",
       5, true, "does not end the screenshot list of line 3: lines 6-9 are read as part of it",
       [](Disc& d) { d.Put("More/a.png", "png"); }},
      {"icon section closed in lower case",
       kProgram + "<ICONS>\n<NAME>a.ico</NAME>\n</icons>\n<TITLE>T</TITLE>\n<ICONS>\n</ICONS>\n", 6,
       true, "does not end the icon section of line 4: lines 7-9 are read as part of it",
       [](Disc& d) { d.Put("a.ico", "ico"); }},
      {"language text closed in lower case",
       kProgram + "<LANGUAGE>\n<PLAY>Spielen</play>\n</LANGUAGE>\n", 5, false,
       "closing tag </play> is not in capitals"},
      {"empty language section", kProgram + "<LANGUAGE>\n</LANGUAGE>\n<TITLE>x</TITLE>\n", 5, true,
       "always read as a text line"},
      {"language section to the end", kProgram + "<LANGUAGE>\n<PLAY>P\n<RUN>R\n", 4, true,
       "language section has no </LANGUAGE> line: it runs to the end of the file (line 6)"},
      {"program element to the end", "<PROGRAM>\n<NAME>A\n<SIZE>1\n", 1, false,
       "program element has no </PROGRAM> line"},
      {"description to the end", "<PROGRAM>\n<NAME>A\n<DESCR>text\n</PROGRAM>\n" + kProgram, 3,
       true, "DESCR block has no </DESCR> at the end of a line: it runs to the end"},
      {"description closed in lower case",
       "<PROGRAM>\n<NAME>A\n<DESCR>one\ntwo</descr>\n</PROGRAM>\nx</DESCR>\n" + kProgram, 4, true,
       "</DESCR> is not in capitals, so it does not end the DESCR block of line 3"},
      {"screenshot list to the end", "<PROGRAM>\n<NAME>A\n<SCREENSHOTS>\n<FILENAME>a.png\n", 3,
       true, "screenshot list has no </SCREENSHOTS> line"},
      {"program without NAME", "<PROGRAM>\n<SIZE>1</SIZE>\n</PROGRAM>\n" + kProgram, 1, true,
       "no NAME line"},
      {"program with two NAME lines", "<PROGRAM>\n<NAME>A\n<NAME>B\n</PROGRAM>\n", 3, true,
       "2 NAME lines"},
      {"surplus </CATEGORY>", kProgram + "</CATEGORY>\n", 4, false,
       "</CATEGORY> without an open category"},
      {"missing </CATEGORY>", "<CATEGORY>\n<NAME>Games</NAME>\n" + kProgram, 2, false,
       "\"Games\" is not closed"},
      {"text after <PROGRAM>", kProgram + "<PROGRAM> x\n<NAME>B\n</PROGRAM>\n", 4, false,
       "text after <PROGRAM>"},
      {"unknown element", kProgram + "<PROGRAMM>\n", 4, false, "\"<PROGRAMM>\" means nothing"},
      // References.
      {"missing package", "<PROGRAM>\n<NAME>A\n<PGMNAME>games/a.zip\n<CDNO>2\n</PROGRAM>\n", 3,
       true, "\"Data\\games\\a.zip\" is not there (Setup asks for disc 2)"},
      {"missing More file", "<PROGRAM>\n<NAME>A\n<MORE>docs/a.txt</MORE>\n</PROGRAM>\n", 3, true,
       "the More file \"More\\docs\\a.txt\" is not there"},
      {"missing screenshot",
       "<PROGRAM>\n<NAME>A\n<SCREENSHOTS>\n<FILENAME>a.png\n<FILENAME>b.png\n</SCREENSHOTS>\n"
       "</PROGRAM>\n",
       5, true, "\"More\\b.png\" is not there", [](Disc& d) { d.Put("more/A.PNG", "png"); }},
      {"missing category picture", "<CATEGORY>\n<NAME>C</NAME>\n<PICTURE>c.jpg\n</CATEGORY>\n", 3,
       true, "\"More\\c.jpg\" is not there"},
      {"missing icon file", kProgram + "<ICONS><NAME>a.ico</NAME>\n<NAME>b.ico</NAME>\n</ICONS>\n",
       5, true, "\"b.ico\" is not there: every later icon moves up one place",
       [](Disc& d) { d.Put("a.ico", "ico"); }},
      {"icon missing in the resource archive",
       kProgram + "<RESOURCEFILE>res.zip</RESOURCEFILE>\n<RESOURCEPWD>pw</RESOURCEPWD>\n"
                  "<ICONS><NAME>a.ico</NAME>\n<NAME>b.ico</NAME>\n</ICONS>\n",
       7, true, "\"b.ico\" is not there in the resource archive",
       [](Disc& d) {
         // The resource archive holds only a.ico, encrypted with the catalogue's RESOURCEPWD;
         // b.ico exists only as a plain file, which the case expects to be ignored.
         TestEntry e{"a.ico", "ico"};
         e.password = "pw";
         WriteZip(d.Path("res.zip"), {e});
         d.Put("b.ico", "a plain file is not looked at");
       }},
      {"resource archive with a wrong password",
       kProgram + "<RESOURCEFILE>res.zip</RESOURCEFILE>\n<RESOURCEPWD>pw</RESOURCEPWD>\n", 4, true,
       "cannot be read with its RESOURCEPWD",
       [](Disc& d) {
         // Encrypted with a password other than RESOURCEPWD, so the archive cannot be read.
         TestEntry e{"a.ico", "ico"};
         e.password = "other";
         WriteZip(d.Path("res.zip"), {e});
       }},
      // Packages.
      {"damaged package", "<PROGRAM>\n<NAME>A\n<SIZE>1</SIZE>\n<PGMNAME>a.zip\n</PROGRAM>\n", 4,
       true, "\"Data\\a.zip\" fails its test",
       [](Disc& d) { d.Zip("Data/a.zip", 1000, "", true); }},
      {"package with a wrong password",
       "<PROGRAM>\n<NAME>A\n<PGMNAME>a.zip\n<ARCHIVE_PWD>wrong\n<SIZE>1\n</PROGRAM>\n", 3, true,
       "fails its test with its ARCHIVE_PWD", [](Disc& d) { d.Zip("Data/a.zip", 1000, "right"); }},
      {"package size far off",
       "<PROGRAM>\n<NAME>A\n<PGMNAME>a.QM\n<ARCHIVE_PWD>right\n<SIZE>200</SIZE>\n</PROGRAM>\n", 5,
       false, "SIZE 200 KB is far from the 147 KB the package unpacks to",
       [](Disc& d) { d.Zip("Data/a.QM", 150000, "right"); }},
      {"package without SIZE", "<PROGRAM>\n<NAME>A\n<PGMNAME>a.zip\n</PROGRAM>\n", 3, false,
       "no SIZE line", [](Disc& d) { d.Zip("Data/a.zip", 10); }},
      // Values.
      {"SIZE not a number", "<PROGRAM>\n<NAME>A\n<SIZE>12</size>\n</PROGRAM>\n", 3, false,
       "SIZE \"12</size>\" is not a number"},
      {"icon beyond the list",
       "<ICONS><NAME>a.ico</NAME>\n</ICONS>\n<CATEGORY>\n<NAME>C</NAME>\n<ICON>0</ICON>\n"
       "<ICONEX>1</ICONEX>\n</CATEGORY>\n",
       6, false, "icon 1 is beyond the icon list, which holds 1 icon",
       [](Disc& d) { d.Put("a.ico", "ico"); }},
      {"program icon without icons", "<PROGRAM>\n<NAME>A\n<ICON>2\n</PROGRAM>\n", 3, false,
       "icon 2 is beyond the icon list, which holds 0 icons"},
      {"icon index not a number", "<PROGRAM>\n<NAME>A\n<ICON>two\n</PROGRAM>\n", 3, false,
       "is not a number"},
      {"unknown script command",
       "<PROGRAM>\n<NAME>A\n<SCRIPT>run filename: \"{pf}\\a.exe\"\n\nrun file: \"b.exe\"\n"
       "</SCRIPT>\n</PROGRAM>\n",
       5, false, "\"run file: \"b.exe\"\" is no command the interpreter knows"},
      {"unknown path variable in a script",
       "<PROGRAM>\n<NAME>A\n<EXITSCRIPT>\ncreate shortcut: \"{startmenu}\\A\" filename: \"x\""
       "</EXITSCRIPT>\n</PROGRAM>\n",
       4, false, "unknown path variable {startmenu}"},
      {"unknown interface text key", kProgram + "<LANGUAGE>\n<PLAYY>Spielen\n</LANGUAGE>\n", 5,
       false, "unknown interface text key \"PLAYY\""},
      {"relative install path", "<PROGRAM>\n<NAME>A\n<INSTALLPATH>Games\\A\n</PROGRAM>\n", 3, false,
       "neither absolute nor begins with a path variable"},
      {"unknown path variable in the install path",
       "<PROGRAM>\n<NAME>A\n<INSTALLPATH>{programfiles}\\A\n</PROGRAM>\n", 3, false,
       "unknown path variable {programfiles}"},
  };
}

TEST(Lint, EachFindingNamesItsLine) {
  // A new Disc per case, so only that case's files exist.
  for (const Case& c : Cases()) {
    Disc disc;
    if (c.files) c.files(disc);
    LintReport r = disc.Lint(c.catalogue);
    EXPECT_TRUE(Has(r, c.line, c.error, c.phrase))
        << c.what << ": expected on line " << c.line << ": " << c.phrase << "\ngot:\n"
        << Listing(r);
  }
}

TEST(Lint, ExitStatusFollowsTheWorstFinding) {
  Disc disc;
  // 0 with no finding, 1 when the worst is a warning (an ICON that is no number), 2 once an error
  // appears (a program without NAME).
  EXPECT_EQ(disc.Lint(kProgram).ExitStatus(), 0);
  EXPECT_EQ(disc.Lint(kProgram + "<ICON>x</ICON>\n").ExitStatus(), 1);
  EXPECT_EQ(disc.Lint(kProgram + "<ICON>x</ICON>\n<PROGRAM>\n</PROGRAM>\n").ExitStatus(), 2);
}

TEST(Lint, BlockCutByTheLineLimit) {
  Disc disc;
  std::string text = kProgram + "<PROGRAM>\n<NAME>A\n<DESCR>first\n";
  for (int i = 0; i < 10000; ++i) text += "more\n";
  LintReport r = disc.Lint(text + "</DESCR>\n</PROGRAM>\n");
  EXPECT_TRUE(Has(r, 6, true, "cut after 9998 lines, at line 10003")) << Listing(r);
}

TEST(Lint, AGoodCatalogueWithPackagesGivesNoFinding) {
  Disc disc;
  // 10240 bytes is exactly 10 KB and 5000 bytes rounds up to 5, matching the SIZE lines below;
  // b.zip's password matches its ARCHIVE_PWD.
  disc.Zip("Data/a.zip", 10240);
  disc.Zip("Data/b.zip", 5000, "secret");
  disc.Put("More/shot.png", "png");
  disc.Put("icons/i.ico", "ico");
  LintReport r = disc.Lint(
      "<ICONS><NAME>icons/i.ico</NAME>\n</ICONS>\n<CATEGORY>\n<NAME>C</NAME>\n<ICON>0</ICON>\n"
      "<PROGRAM>\n<NAME>A\n<PGMNAME>a.zip\n<SIZE>10</SIZE>\n<INSTALLPATH>{pf}\\A\n"
      "<SCREENSHOTS>\n<FILENAME>shot.png</FILENAME>\n</SCREENSHOTS>\n"
      "<SCRIPT>run filename: \"{destdir}\\a.exe\" flags: \"nowait\"\ndisable window: \"Unpack\""
      "</SCRIPT>\n</PROGRAM>\n<PROGRAM>\n<NAME>B\n<PGMNAME>b.zip\n<ARCHIVE_PWD>secret\n"
      "<SIZE>5\n<INSTALLPATH>C:\\B\n</PROGRAM>\n</CATEGORY>\n<LANGUAGE>\n<PLAY>Spielen</PLAY>\n"
      "</LANGUAGE>\n");
  EXPECT_EQ(Listing(r), "");
  EXPECT_EQ(r.ExitStatus(), 0);
}

TEST(Lint, TheDemoDiscGivesNoFinding) {
  LintReport r = LintCatalogue(QM_DEMO_DIR "/install.xml", std::nullopt);
  EXPECT_EQ(Listing(r), "");
}

TEST(Lint, EncryptedCataloguesAreJudgedAsStartUpJudgesThem) {
  Disc disc;
  const std::string plain = "<PROGRAM>\r\n<NAME>A\r\n<INSTALLPATH>x\r\n</PROGRAM>\r\n";
  disc.Put("disc.dat", catalogue::EncryptCatalogue(plain, "pass"));
  LintReport good = LintCatalogue(disc.Path("disc.dat"), "pass");
  EXPECT_TRUE(Has(good, 3, false, "neither absolute")) << Listing(good);
  LintReport wrong = LintCatalogue(disc.Path("disc.dat"), "pas");
  EXPECT_EQ(Listing(wrong), "1: error: Password not valid!\n");
  LintReport none = LintCatalogue(disc.Path("disc.dat"), std::nullopt);
  // Without a password, the error asks for one with --password.
  EXPECT_TRUE(Has(none, 1, true, "give its password with --password")) << Listing(none);
  // A file that does not exist gives one error naming it.
  EXPECT_EQ(Listing(LintCatalogue(disc.Path("none.xml"), std::nullopt)),
            "1: error: Unable to open none.xml!\n");
}

TEST(Lint, FixSizesChangesOnlyTheSizeValues) {
  Disc disc;
  disc.Zip("Data/a.zip", 3000);
  disc.Zip("Data/b.zip", 100 * 1024);
  // A BOM, CR LF breaks and one LF alone, blanks around a line, a SIZE without a closing tag,
  // one that is no number, a SIZE that ends a description block, a program without a package,
  // and bytes after a character 26 (which ends a plain catalogue).
  auto text = [](const char* a, const char* b, const char* lf) {
    return std::string("\xEF\xBB\xBF<PROGRAM>\r\n<NAME>A\r\n<PGMNAME>a.zip\r\n  <SIZE>") + a +
           "</SIZE> \r\n</PROGRAM>\r\n<PROGRAM>\r\n<NAME>B\r\n<SIZE>" + b +
           "\r\n<DESCR>d\r\n<SIZE>abc</DESCR>\r\n<PGMNAME>b.zip\r\n</PROGRAM>" + lf +
           "<PROGRAM>\r\n<NAME>C\r\n<SIZE>99</SIZE>\r\n</PROGRAM>\r\n\x1a<SIZE>1</SIZE>";
  };
  // a.zip holds 3000 bytes, about 2.9 KB, so A's 7 is expected to become 3. B's "x" is not its
  // size in force, and C has no package and keeps 99. The SIZE after character 26 lies outside the
  // catalogue.
  const std::string path = disc.Put("install.xml", text("7", "x", "\n"));
  LintReport r = LintCatalogue(path, std::nullopt);
  ASSERT_TRUE(r.loaded);
  EXPECT_TRUE(Has(r, 10, false, "SIZE \"abc\" is not a number")) << Listing(r);
  std::vector<int> skipped;
  // Writes the rewritten text to fixed.xml and lists in skipped each line it would not change.
  EXPECT_FALSE(WriteSizeFixes(path, std::nullopt, r.sizeFixes, disc.Path("fixed.xml"), &skipped));
  std::string fixed;
  ASSERT_TRUE(ReadWholeFile(disc.Path("fixed.xml"), fixed));
  // The SIZE that ends the block is B's size in force, but rewriting it would cut the block's
  // closing tag: it is left and named.
  EXPECT_EQ(fixed, text("3", "x", "\n"));
  EXPECT_EQ(skipped, std::vector<int>{10});

  // An encrypted catalogue is fixed in its decrypted text and encrypted again; its lines end
  // at CR LF only.
  const std::string dat =
      disc.Put("disc.dat", catalogue::EncryptCatalogue(text("7", "x", "\r\n"), "pw"));
  // Linted with the same password, so the report's line numbers refer to the decrypted text.
  LintReport e = LintCatalogue(dat, "pw");
  skipped.clear();
  EXPECT_FALSE(WriteSizeFixes(dat, "pw", e.sizeFixes, disc.Path("fixed.dat"), &skipped));
  ASSERT_TRUE(ReadWholeFile(disc.Path("fixed.dat"), fixed));
  EXPECT_EQ(catalogue::DecryptCatalogue(fixed, "pw"), text("3", "x", "\r\n"));

  // Without the block, a SIZE that is no number is replaced like any other.
  const std::string plain =
      disc.Put("other.xml", "<PROGRAM>\n<NAME>B\n<SIZE>12</size>\n<PGMNAME>b.zip\n</PROGRAM>\n");
  LintReport p = LintCatalogue(plain, std::nullopt);
  EXPECT_FALSE(WriteSizeFixes(plain, std::nullopt, p.sizeFixes, disc.Path("fixed2.xml")));
  ASSERT_TRUE(ReadWholeFile(disc.Path("fixed2.xml"), fixed));
  EXPECT_EQ(fixed, "<PROGRAM>\n<NAME>B\n<SIZE>100\n<PGMNAME>b.zip\n</PROGRAM>\n");
}

}  // namespace
}  // namespace qm::tool
