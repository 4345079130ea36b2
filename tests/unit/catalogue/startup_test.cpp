#include "catalogue/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/cipher.h"
#include "catalogue/dump.h"
#include "catalogue/loader.h"

namespace qm::catalogue {
namespace {

// A folder listing in the order the file system would report it; patterns are "*.ext" or a
// plain name, matched without regard to case.
class FakeFolder : public CatalogueFolder {
 public:
  explicit FakeFolder(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> Find(const std::string& pattern) override {
    std::vector<std::string> hits;
    std::string bare = pattern.substr(pattern.find_last_of("\\/") + 1);
    for (const auto& n : names_) {
      if (StartsWith(bare, "*.") ? EndsWith(AsciiUpper(n), AsciiUpper(bare.substr(1)))
                                 : EqualsNoCase(n, bare))
        hits.push_back(n);
    }
    return hits;
  }
  bool FileExists(const std::string& name) override {
    for (const auto& n : names_)
      if (EqualsNoCase(n, name)) return true;
    return false;
  }

 private:
  std::vector<std::string> names_;
};

TEST(FindCatalogueName, DiscoveryRules) {
  struct {
    std::vector<std::string> files;
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"games.xml", "install.xml"}, {}, "install.xml"},
      {{"uninst.xml", "games.xml"}, {}, "games.xml"},
      {{"Uninst1.xml", "catalog.dat"}, {}, "catalog.dat"},
      {{"UNINST.dat", "b.dat"}, {}, "b.dat"},
      {{"My Disc.xml", "other.xml"}, {"My", "Disc.xml"}, "My Disc.xml"},
      {{"cat.xml", "first.xml"}, {"C:\\elsewhere\\cat.xml"}, "cat.xml"},
      {{"first.xml"}, {"C:\\elsewhere\\cat.xml"}, "first.xml"},
      {{"x.dat"}, {"C:\\elsewhere\\cat.xml"}, "x.dat"},
      {{}, {"C:\\elsewhere\\cat.xml"}, "C:\\elsewhere\\cat.xml"},
      {{"uninst.xml"}, {}, "install.xml"},
  };
  for (const auto& c : cases) {
    FakeFolder folder(c.files);
    EXPECT_EQ(FindCatalogueName(c.args, folder), c.want) << c.want;
  }
  EXPECT_TRUE(IsEncryptedCatalogueName("catalog.DaT"));
  EXPECT_FALSE(IsEncryptedCatalogueName("dat"));
  EXPECT_FALSE(IsEncryptedCatalogueName("a.dat\\x"));
}

class LoadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qm_startup_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = PathUtf8(dir_ / name);
    EXPECT_TRUE(WriteWholeFile(path, data));
    return path;
  }
  LoadOutcome Load(const std::string& path, const std::string& name, Catalogue& cat,
                   const std::string& password = "") {
    LoadHooks hooks;
    hooks.askPassword = [&] {
      ++asked_;
      return password;
    };
    hooks.decryptProgress = [&](int p) { progress_.push_back(p); };
    return LoadCatalogueFile(path, name, cat, hooks);
  }
  std::filesystem::path dir_;
  int asked_ = 0;
  std::vector<int> progress_;
};

const char kCatalogue[] = "<TITLE>Disc</TITLE>\r\n<PROGRAM>\r\n<NAME>One\r\n</PROGRAM>\r\n";

TEST_F(LoadFileTest, PlainCatalogue) {
  Catalogue cat;
  EXPECT_EQ(Load(Write("install.xml", kCatalogue), "install.xml", cat), LoadOutcome::Loaded);
  EXPECT_EQ(asked_, 0);
  EXPECT_FALSE(cat.settings.CatalogueEncrypted);
  EXPECT_EQ(FinishedCaption(cat), "Setup - Disc");
}

TEST_F(LoadFileTest, FailuresAndTheirMessages) {
  Catalogue missing;
  EXPECT_EQ(Load(PathUtf8(dir_ / "none.xml"), "none.xml", missing), LoadOutcome::CannotOpen);
  EXPECT_EQ(OutcomeMessage(LoadOutcome::CannotOpen, "none.xml"), "Unable to open none.xml!");
  Catalogue empty;
  EXPECT_EQ(Load(Write("e.xml", ""), "e.xml", empty), LoadOutcome::Empty);
  EXPECT_EQ(OutcomeMessage(LoadOutcome::Empty, "e.xml"), "Input file empty!");
  Catalogue noNodes;
  EXPECT_EQ(Load(Write("n.xml", "<TITLE>x</TITLE>\n"), "n.xml", noNodes), LoadOutcome::Empty);
  EXPECT_EQ(OutcomeMessage(LoadOutcome::PasswordInvalid, "x"), "Password not valid!");
}

TEST_F(LoadFileTest, EncryptedCatalogue) {
  std::string path = Write("cat.dat", EncryptCatalogue(kCatalogue, "pass word"));
  Catalogue good;
  EXPECT_EQ(Load(path, "cat.dat", good, "pass word"), LoadOutcome::Loaded);
  EXPECT_TRUE(good.settings.CatalogueEncrypted);
  EXPECT_EQ(good.tree.nodes[0].text, "One");
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back(), 100);
  Catalogue wrong;
  EXPECT_EQ(Load(path, "cat.dat", wrong, "pass word "), LoadOutcome::PasswordInvalid);
  Catalogue blank;
  EXPECT_EQ(Load(path, "cat.dat", blank, " \t "), LoadOutcome::NoPassword);
  Catalogue empty;
  EXPECT_EQ(Load(Write("e.dat", ""), "e.dat", empty, "pw"), LoadOutcome::PasswordInvalid);
}

TEST(WindowFinishing, TempDirResourcePathAndHandleLine) {
  EXPECT_EQ(CompleteTempDir(""), "c:\\temp\\");
  EXPECT_EQ(CompleteTempDir("C:\\T"), "C:\\T\\");
  EXPECT_EQ(CompleteTempDir("C:\\T\\"), "C:\\T\\");
  EXPECT_EQ(ResourcePath("res.zip", "D:\\"), "D:\\res.zip");
  EXPECT_EQ(ResourcePath("res.zip", "C:\\disc"), "C:\\disc\\res.zip");
  EXPECT_EQ(ResourcePath("", "C:\\disc"), "");

  HandleLayout designed{0, 270, 272, 330, 300};
  HandleLayout l = LayoutHandleLine(630, 0, 101, true, designed);
  EXPECT_EQ(l.bevel1Width, 630 / 2 - 101 / 2 - 20);  // 245
  EXPECT_EQ(l.labelLeft, 265);
  EXPECT_EQ(l.bevel2Width, 245);
  EXPECT_EQ(l.bevel2Left, 0 + 245 + 101 + 40);
  HandleLayout none = LayoutHandleLine(630, 0, 0, false, designed);
  EXPECT_EQ(none.bevel1Width, 630);
  EXPECT_EQ(none.labelLeft, 272);
  EXPECT_EQ(none.bevel2Left, 330);
}

TEST(SearchButton, ShownForMoreThanTenNodes) {
  Catalogue cat;
  for (int i = 0; i < 10; ++i) cat.tree.Add("n", -1);
  EXPECT_FALSE(SearchButtonVisible(cat));
  cat.tree.Add("n", -1);
  EXPECT_TRUE(SearchButtonVisible(cat));
}

TEST(DumpCatalogueJson, HoldsEveryMemberInItsPlace) {
  Catalogue cat;
  PlainLineSource source(
      "<TITLE>T \"q\"</TITLE>\n<HANDLE>A&amp;B</HANDLE>\n<ICONS><NAME>i.ico</NAME>\n</ICONS>\n"
      "<LANGUAGE>\n<EXIT>Quit</EXIT>\n</LANGUAGE>\n<CATEGORY>\n<NAME>C</NAME>\n"
      "<PROGRAM>\n<NAME>P\n<SCREENSHOTS>\n<FILENAME>a.jpg</FILENAME>\n</SCREENSHOTS>\n"
      "</PROGRAM>\n");
  CatalogueReader reader(source);
  LoadCatalogue(reader, cat);
  std::string json = DumpCatalogueJson(cat);
  for (const char* want :
       {"\"encrypted\": false", "\"caption\": \"Setup - T \\\"q\\\"\"", "\"handle\": \"A&B\"",
        "\"taskbar\": \"Quillmarsh 2.3.1\"",
        "\"messages\": [\"\", \"\", \"\", \"\", \"\", \"\", \"\"]", "\"icons\": [\"i.ico\"]",
        "\"ArchivePrefix\": \"Data\\\\\"", "\"ShowDiscNo\": true", "\"EXIT\": \"Quit\"",
        "\"UNINSTALLSHORTCUTS\": \"Removing shortcuts...\"", "\"parent\": -1", "\"parent\": 0",
        "\"Screenshots\": null", "\"Screenshots\": [\"a.jpg\"]", "\"IsCategory\": true",
        "\"Size\": \"? MB\""})
    EXPECT_NE(json.find(want), std::string::npos) << want << "\n" << json;
}

}  // namespace
}  // namespace qm::catalogue
