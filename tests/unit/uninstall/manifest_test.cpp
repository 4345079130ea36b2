/*
 * Tests how the uninstall manifest is written, named and read back. ManifestText builds
 * CRLF-separated XML from a program name, a set of uninstaller texts and a file list.
 * ParseManifest turns such bytes into a ManifestRead whose status is Ok or Damaged, with a problem
 * message. ReadManifest fetches the bytes through a platform object and reports Missing when it
 * cannot. The round-trip tests feed ManifestText output straight into ParseManifest, so writer and
 * reader must agree on keys, encoding and item order.
 */
#include "uninstall/manifest.h"

#include <gtest/gtest.h>

#include "unit/platform/fake_platform.h"

namespace qm::uninstall {
namespace {

// The exact head ManifestText emits for the name "Chess" with default texts and an empty SCPATH.
// Tests append the FILES block and closing tag to it; note that UNINSTALLREMOVEDMSG1 is empty by
// default.
const char kDefaultHead[] =
    "<?xml version=\"1.0\"?>\r\n"
    "\r\n"
    "<UNINSTALL>\r\n"
    "<NAME>Chess</NAME>\r\n"
    "<LANGUAGE>\r\n"
    "<UNINSTALLTITLE>Uninstall</UNINSTALLTITLE>\r\n"
    "<UNINSTALLSUBTITLE>Remove program</UNINSTALLSUBTITLE>\r\n"
    "<UNINSTALLINFO1>This will remove the program</UNINSTALLINFO1>\r\n"
    "<UNINSTALLINFO2>from your computer</UNINSTALLINFO2>\r\n"
    "<UNINSTALLREMOVE>Remove</UNINSTALLREMOVE>\r\n"
    "<UNINSTALLCANCEL>Cancel</UNINSTALLCANCEL>\r\n"
    "<UNINSTALLREMOVEDMSG1></UNINSTALLREMOVEDMSG1>\r\n"
    "<UNINSTALLREMOVEDMSG2>successfully removed from your computer</UNINSTALLREMOVEDMSG2>\r\n"
    "<UNINSTALLPROGRESS>Uninstall progress</UNINSTALLPROGRESS>\r\n"
    "<UNINSTALLFILES>Deleting files</UNINSTALLFILES>\r\n"
    "<UNINSTALLSHORTCUTS>Removing shortcuts...</UNINSTALLSHORTCUTS>\r\n"
    "</LANGUAGE>\r\n"
    "<SCPATH></SCPATH>\r\n";

// Each test gets a fresh text set filled by SetDefaultTexts, so all of them start from the same
// defaults.
catalogue::TLanguageQMBasic DefaultTexts() {
  catalogue::TLanguageQMBasic texts;
  catalogue::SetDefaultTexts(texts);
  return texts;
}

// With no items, the FILES element is left out entirely rather than written with a zero count.
TEST(ManifestTextTest, EmptyListHasNoFilesElement) {
  EXPECT_EQ(ManifestText("Chess", DefaultTexts(), {}),
            std::string(kDefaultHead) + "</UNINSTALL>\r\n");
}

// Items come out last-added first, with surrounding blanks and tabs stripped, after a COUNT of all
// items. Here three items give COUNT 3, and "bin\\c " is written first as bin\\c.
TEST(ManifestTextTest, ItemsLastAddedFirstTrimmedAndCounted) {
  EXPECT_EQ(ManifestText("Chess", DefaultTexts(), {"a", " b\t", "bin\\c "}),
            std::string(kDefaultHead) +
                "<FILES>\r\n<COUNT>3</COUNT>\r\n<FILE>bin\\c</FILE>\r\n<FILE>b</FILE>\r\n"
                "<FILE>a</FILE>\r\n</FILES>\r\n</UNINSTALL>\r\n");
}

// When every string fits the ANSI code page, the manifest is written in it without a byte-order
// mark. Each multi-byte UTF-8 sequence in the name, texts and items becomes a single byte, and &
// and < are written raw rather than escaped.
TEST(ManifestTextTest, TextsWrittenAsTheyAreInTheAnsiCodePage) {
  catalogue::TLanguageQMBasic texts = DefaultTexts();
  texts.CANCEL = "Abbrechen";                   // the uninstaller's Cancel comes from CANCEL
  texts.UNINSTALLREMOVEDMSG1 = "Das Programm";  // otherwise empty
  // Text that already looks like an entity or a tag is copied unchanged, not escaped a second
  // time.
  texts.UNINSTALLTITLE = "D\xC3\xA9sinstaller &amp; <plus>";
  const std::string xml =
      ManifestText("Tom & Jerry <2> \xC3\xA9t\xC3\xA9", texts, {"caf\xC3\xA9.txt"});
  EXPECT_NE(xml.find("\r\n<NAME>Tom & Jerry <2> \xE9t\xE9</NAME>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\r\n<UNINSTALLTITLE>D\xE9sinstaller &amp; <plus></UNINSTALLTITLE>\r\n"),
            std::string::npos);
  EXPECT_NE(xml.find("\r\n<UNINSTALLCANCEL>Abbrechen</UNINSTALLCANCEL>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\r\n<UNINSTALLREMOVEDMSG1>Das Programm</UNINSTALLREMOVEDMSG1>\r\n"),
            std::string::npos);
  EXPECT_NE(xml.find("\r\n<FILE>caf\xE9.txt</FILE>\r\n"), std::string::npos);
  // The UTF-8 lead byte must not survive anywhere, which shows the whole document was converted,
  // not just some fields.
  EXPECT_EQ(xml.find("\xC3"), std::string::npos) << "no UTF-8 left in the manifest";
}

// If any string cannot be held in the ANSI code page, the manifest is written in UTF-8 behind a
// byte-order mark, so even the name keeps its UTF-8 bytes. Parsing returns the original strings,
// with files in document order, which is the reverse of the input.
TEST(ManifestTextTest, NamesTheAnsiCodePageCannotHoldAreWrittenInUtf8) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const std::string russian = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\\x.txt";
  const std::string xml = ManifestText("Chess \xC3\xA9", DefaultTexts(), {japanese, russian});
  ASSERT_EQ(xml.substr(0, 3), "\xEF\xBB\xBF") << "a byte-order mark";
  EXPECT_NE(xml.find("\r\n<NAME>Chess \xC3\xA9</NAME>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\r\n<FILE>" + japanese + "</FILE>\r\n"), std::string::npos);
  const ManifestRead read = ParseManifest(xml);
  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  EXPECT_EQ(read.manifest.name, "Chess \xC3\xA9");
  EXPECT_EQ(read.manifest.files, (std::vector<std::string>{russian, japanese}));
}

// Names of the form Uninst, optional digits, then .exe, in any case, map to uninst plus those
// digits plus .xml in lowercase. Anything else, such as Uninstall.exe, Uninst2b.exe or Setup.exe,
// falls back to uninst.xml.
TEST(ManifestNameTest, EachUninstallerReadsItsOwnManifest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Uninst.exe", "uninst.xml"},     {"UNINST2.EXE", "uninst2.xml"},
      {"Uninst17.exe", "uninst17.xml"}, {"Uninstall.exe", "uninst.xml"},
      {"Uninst2b.exe", "uninst.xml"},   {"Setup.exe", "uninst.xml"},
  };
  for (const auto& [uninstaller, manifest] : cases)
    EXPECT_EQ(ManifestNameFor(uninstaller), manifest) << uninstaller;
}

// Parsing undoes the writer's transcoding but not its reversal, so the files come back in written
// order.
TEST(ManifestRoundTripTest, ReadsWhatFinishingWrites) {
  catalogue::TLanguageQMBasic texts;
  catalogue::SetDefaultTexts(texts);
  texts.CANCEL = "Abbrechen";
  texts.UNINSTALLREMOVEDMSG1 = "Das Programm";
  texts.UNINSTALLINFO1 = "A &amp; B <i>";
  const std::string title = "Tom & Jerry <2> \xC3\xA9t\xC3\xA9";
  ManifestRead read =
      ParseManifest(ManifestText(title, texts, {"bin\\", "bin\\a.exe", "caf\xC3\xA9.txt", "  "}));

  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  const Manifest& m = read.manifest;
  EXPECT_EQ(m.name, title);
  // An item of blanks only is written empty: counted, but it names nothing.
  EXPECT_EQ(m.files, (std::vector<std::string>{"caf\xC3\xA9.txt", "bin\\a.exe", "bin\\"}));
  EXPECT_EQ(m.texts.CANCEL, "Abbrechen");
  EXPECT_EQ(m.texts.UNINSTALLREMOVEDMSG1, "Das Programm");
  EXPECT_EQ(m.texts.UNINSTALLINFO1, "A &amp; B <i>") << "no entity decoding";
  // A text left at its default survives the trip too, not only the ones the test changed.
  EXPECT_EQ(m.texts.UNINSTALLREMOVEDMSG2, "successfully removed from your computer");

  // A missing FILES element parses as an empty list, not as damage.
  read = ParseManifest(ManifestText("Empty", texts, {}));
  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  EXPECT_TRUE(read.manifest.files.empty());
}

// Each of the eleven fields gets a distinct value, "text 1" through "text 11" in array order, so
// swapping any two keys shows up. CANCEL is among them and is written under UNINSTALLCANCEL.
TEST(ManifestRoundTripTest, EveryTextOfTheUninstallerComesBackUnderItsOwnKey) {
  using T = catalogue::TLanguageQMBasic;
  std::string T::*const fields[] = {
      &T::UNINSTALLTITLE,       &T::UNINSTALLSUBTITLE,    &T::UNINSTALLINFO1,
      &T::UNINSTALLINFO2,       &T::UNINSTALLREMOVE,      &T::CANCEL,
      &T::UNINSTALLREMOVEDMSG1, &T::UNINSTALLREMOVEDMSG2, &T::UNINSTALLPROGRESS,
      &T::UNINSTALLFILES,       &T::UNINSTALLSHORTCUTS};
  T texts;
  catalogue::SetDefaultTexts(texts);
  int n = 0;
  for (auto field : fields) texts.*field = "text " + std::to_string(++n);
  const ManifestRead read = ParseManifest(ManifestText("Chess", texts, {"a"}));
  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  n = 0;
  for (auto field : fields) EXPECT_EQ(read.manifest.texts.*field, "text " + std::to_string(++n));
}

// Tag names match regardless of case, bare LF line ends are accepted and unknown elements are
// skipped. Texts missing from the manifest come back as defaults, such as "Remove" and "Cancel".
TEST(ParseManifestTest, LenientAboutCaseLineEndsAndMissingTexts) {
  ManifestRead read = ParseManifest(
      "<uninstall>\n<name>Chess</NAME>\n<files>\n<count>1</COUNT>\n<file>a.txt</FILE>\n"
      "</files>\n<unknown>x</unknown>\n</Uninstall>");
  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  EXPECT_EQ(read.manifest.name, "Chess");
  EXPECT_EQ(read.manifest.files, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(read.manifest.texts.UNINSTALLREMOVE, "Remove");
  EXPECT_EQ(read.manifest.texts.CANCEL, "Cancel");
}

// Every case must yield Damaged with a problem containing the listed phrase. The cases are: no
// UNINSTALL element, even when FILES is present; a cut before the closing UNINSTALL or FILES line;
// no NAME; a COUNT that is absent or differs from the number of FILE items; and a COUNT that is
// not a number.
TEST(ParseManifestTest, DamagedManifests) {
  const std::string head = "<?xml version=\"1.0\"?>\r\n\r\n<UNINSTALL>\r\n<NAME>Chess</NAME>\r\n";
  struct Case {
    std::string bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"", "no uninstall information"},
      {"<NAME>Chess</NAME>\r\n<FILES>\r\n", "no uninstall information"},
      {head, "ends early"},
      {head + "<FILES>\r\n<COUNT>2</COUNT>\r\n<FILE>b</FILE>\r\n", "ends early"},
      {"<UNINSTALL>\r\n<FILES>\r\n</FILES>\r\n</UNINSTALL>\r\n", "does not name"},
      {head + "<FILES>\r\n<COUNT>2</COUNT>\r\n<FILE>b</FILE>\r\n</FILES>\r\n</UNINSTALL>\r\n",
       "count does not match"},
      {head + "<FILES>\r\n<FILE>b</FILE>\r\n</FILES>\r\n</UNINSTALL>\r\n", "count does not match"},
      {head + "<FILES>\r\n<COUNT>x</COUNT>\r\n</FILES>\r\n</UNINSTALL>\r\n", "not a number"},
      // Cut off inside the list: the closing FILES line was never written.
      {head + "<FILES>\r\n<COUNT>1</COUNT>\r\n<FILE>b</FILE>\r\n</UNINSTALL>\r\n", "ends early"},
  };
  for (const Case& c : cases) {
    ManifestRead read = ParseManifest(c.bytes);
    EXPECT_EQ(read.status, ManifestRead::Damaged) << c.bytes;
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
  }
}

// Without the path in the fake platform's file map, ReadManifest reports Missing with a fixed
// message. Once bytes sit under that path, it parses them; here they form a manifest with no XML
// declaration and no FILES.
TEST(ReadManifestTest, MissingAndPresentFile) {
  testing::FakePlatform os;
  ManifestRead read = ReadManifest(os, "C:\\Games\\Chess\\uninst.xml");
  EXPECT_EQ(read.status, ManifestRead::Missing);
  EXPECT_EQ(read.problem, "it cannot be found or read");

  os.files["C:\\Games\\Chess\\uninst.xml"] = "<UNINSTALL>\r\n<NAME>Chess</NAME>\r\n</UNINSTALL>";
  read = ReadManifest(os, "C:\\Games\\Chess\\uninst.xml");
  EXPECT_EQ(read.status, ManifestRead::Ok);
  EXPECT_EQ(read.manifest.name, "Chess");
}

}  // namespace
}  // namespace qm::uninstall
