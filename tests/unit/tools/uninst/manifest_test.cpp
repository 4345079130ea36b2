/*
 * Checks that ParseManifest reads back what install::CreateUninstXML writes, and that it accepts
 * case changes, bare line feeds and unknown elements. Damaged input must come back as Damaged with
 * a problem text naming what broke. ReadManifest must report an absent file as Missing, and
 * ManifestProblemMessage turns that into the text shown to the user.
 */
#include "tools/uninst/manifest.h"

#include <gtest/gtest.h>

#include "install/uninstall_registration.h"
#include "unit/platform/fake_platform.h"

namespace qm::uninst {
namespace {

// The title mixes &, < and > with UTF-8 bytes, so equality after the round trip shows those
// characters survive writing and reading unchanged; the list given as bin\, bin\a.exe, café.txt is
// expected back in reverse order.
TEST(ParseManifestTest, ReadsWhatFinishingWrites) {
  catalogue::TLanguageQMBasic texts;
  catalogue::SetDefaultTexts(texts);
  texts.CANCEL = "Abbrechen";
  texts.UNINSTALLREMOVEDMSG1 = "Das Programm";
  texts.UNINSTALLINFO1 = "A &amp; B <i>";
  const std::string title = "Tom & Jerry <2> \xC3\xA9t\xC3\xA9";
  ManifestRead read = ParseManifest(
      install::CreateUninstXML(title, texts, {"bin\\", "bin\\a.exe", "caf\xC3\xA9.txt"}));

  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  const Manifest& m = read.manifest;
  EXPECT_EQ(m.name, title);
  EXPECT_EQ(m.files, (std::vector<std::string>{"caf\xC3\xA9.txt", "bin\\a.exe", "bin\\"}));
  EXPECT_EQ(m.texts.CANCEL, "Abbrechen");
  EXPECT_EQ(m.texts.UNINSTALLREMOVEDMSG1, "Das Programm");
  EXPECT_EQ(m.texts.UNINSTALLINFO1, "A &amp; B <i>") << "no entity decoding";
  EXPECT_EQ(m.texts.UNINSTALLREMOVEDMSG2, "successfully removed from your computer");

  read = ParseManifest(install::CreateUninstXML("Empty", texts, {}));
  ASSERT_EQ(read.status, ManifestRead::Ok) << read.problem;
  EXPECT_TRUE(read.manifest.files.empty());
}

// Closing tags differ in case from their openers, lines end in bare LF and an unknown element
// appears, yet parsing succeeds; every text the input lacks takes its default, such as Remove and
// Cancel.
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

TEST(ParseManifestTest, DamagedManifests) {
  const std::string head = "<?xml version=\"1.0\"?>\r\n\r\n<UNINSTALL>\r\n<NAME>Chess</NAME>\r\n";
  struct Case {
    std::string bytes;
    const char* problem;
  };
  // The cases cover no UNINSTALL start, input stopping before the closing tags, no NAME, a COUNT
  // larger than the FILE lines, FILE lines with no COUNT at all (also a mismatch), a COUNT that is
  // not digits, and a list cut off before its closing FILES.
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

TEST(ReadManifestTest, MissingFileAndTheMessage) {
  testing::FakePlatform os;
  ManifestRead read = ReadManifest(os, "C:\\Games\\Chess\\uninst.xml");
  EXPECT_EQ(read.status, ManifestRead::Missing);
  EXPECT_EQ(ManifestProblemMessage(read, "C:\\Games\\Chess\\uninst.xml"),
            "The uninstall information C:\\Games\\Chess\\uninst.xml cannot be used: it cannot be "
            "found or read.\r\n\r\nNothing was removed.");

  // A manifest with a name and no FILES section at all reads as Ok, unlike the inputs that open a
  // list and leave it unfinished.
  os.files["C:\\Games\\Chess\\uninst.xml"] = "<UNINSTALL>\r\n<NAME>Chess</NAME>\r\n</UNINSTALL>";
  read = ReadManifest(os, "C:\\Games\\Chess\\uninst.xml");
  EXPECT_EQ(read.status, ManifestRead::Ok);
  EXPECT_EQ(read.manifest.name, "Chess");
}

}  // namespace
}  // namespace qm::uninst
