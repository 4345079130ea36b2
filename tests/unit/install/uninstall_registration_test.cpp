#include "install/uninstall_registration.h"

#include <gtest/gtest.h>

#include "uninstall/manifest.h"
#include "unit/platform/fake_platform.h"

namespace qm::install {
namespace {

using platform::RegRoot;
using testing::FakePlatform;

catalogue::TLanguageQMBasic DefaultTexts() {
  catalogue::TLanguageQMBasic texts;
  catalogue::SetDefaultTexts(texts);
  return texts;
}

TEST(UninstallerNameTest, FirstFreeName) {
  struct Case {
    std::vector<std::string> present;
    const char* name;
  };
  std::vector<std::string> all = {"Uninst.exe"};
  for (int n = 0; n < 500; ++n) all.push_back("Uninst" + std::to_string(n) + ".exe");
  const Case cases[] = {
      {{}, "Uninst.exe"},
      {{"Uninst0.exe"}, "Uninst.exe"},
      {{"Uninst.exe"}, "Uninst0.exe"},
      {{"Uninst.exe", "Uninst0.exe"}, "Uninst1.exe"},
      {{"Uninst.exe", "Uninst1.exe"}, "Uninst0.exe"},
      {all, "Uninst500.exe"},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    for (const std::string& f : c.present) os.files["C:\\Games\\" + f] = "exe";
    EXPECT_EQ(UninstallerName(os, "C:\\Games"), c.name) << c.present.size();
    EXPECT_EQ(UninstallerName(os, "C:\\Games\\"), c.name) << "with a trailing backslash";
  }
}

class RegisterUninstallerTest : public ::testing::Test {
 protected:
  RegisterUninstallerTest() {
    os.dirs = {"D:", "C:", "C:\\Games", "C:\\Games\\Chess"};
    os.files["D:\\uninst.ex_"] = "uninstaller program";
    what.title = "Chess & <Co>";
    what.destination = "C:\\Games\\Chess\\";
    what.startDir = "D:\\";
    what.fullUninstall = true;
    what.uninstallList = {"chess.exe", "C:\\Users\\me\\Desktop\\Chess.lnk"};
    what.texts = DefaultTexts();
    what.estimatedSizeKB = 1234;
  }

  using Write = std::tuple<RegRoot, std::string, std::string, std::string>;
  std::vector<Write> ExpectedWrites(RegRoot root, const std::string& exe) {
    const std::string key = std::string(uninstall::kUninstallKey) + "\\Chess & <Co>";
    return {{root, key, "DisplayName", "Chess & <Co>"},
            {root, key, "DisplayIcon", exe + ",0"},
            {root, key, "UninstallString", exe},
            {root, key, "InstallLocation", "C:\\Games\\Chess"},
            {root, key, "EstimatedSize", "dword:1234"},
            {root, key, "NoModify", "dword:1"},
            {root, key, "NoRepair", "dword:1"},
            {root, key, "QuietUninstallString", "\"" + exe + "\" /S"}};
  }

  FakePlatform os;
  platform::Services services = os.services();
  UninstallRegistration what;
};

TEST_F(RegisterUninstallerTest, CopiesUnderAFreeNameWritesManifestAndEntry) {
  os.files["C:\\Games\\Chess\\Uninst.exe"] = "older";
  os.files["C:\\Games\\Chess\\Uninst0.exe"] = "older";
  RegistrationResult r = RegisterUninstaller(what, services);

  const std::string exe = "C:\\Games\\Chess\\Uninst1.exe";
  EXPECT_EQ(r.status, RegistrationResult::Registered);
  EXPECT_EQ(r.root, RegRoot::LocalMachine);
  EXPECT_EQ(r.uninstaller, exe);
  EXPECT_EQ(os.files[exe], "uninstaller program");
  EXPECT_EQ(os.files["C:\\Games\\Chess\\Uninst.exe"], "older");
  // Written out here, not produced by the writer under test: the list last added first.
  const std::string manifest =
      "<?xml version=\"1.0\"?>\r\n"
      "\r\n"
      "<UNINSTALL>\r\n"
      "<NAME>Chess & <Co></NAME>\r\n"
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
      "<SCPATH></SCPATH>\r\n"
      "<FILES>\r\n"
      "<COUNT>2</COUNT>\r\n"
      "<FILE>C:\\Users\\me\\Desktop\\Chess.lnk</FILE>\r\n"
      "<FILE>chess.exe</FILE>\r\n"
      "</FILES>\r\n"
      "</UNINSTALL>\r\n";
  EXPECT_EQ(os.files["C:\\Games\\Chess\\uninst.xml"], manifest);
  EXPECT_EQ(os.writes, ExpectedWrites(RegRoot::LocalMachine, exe));
}

TEST_F(RegisterUninstallerTest, WithoutAdministratorRightsTheEntryGoesUnderTheUser) {
  os.unwritableRoots = {RegRoot::LocalMachine};
  RegistrationResult r = RegisterUninstaller(what, services);
  EXPECT_EQ(r.status, RegistrationResult::Registered);
  EXPECT_EQ(r.root, RegRoot::CurrentUser);
  EXPECT_EQ(os.writes, ExpectedWrites(RegRoot::CurrentUser, "C:\\Games\\Chess\\Uninst.exe"));

  // Neither root: the uninstaller and its manifest stay, there is just no entry.
  FakePlatform bare;
  bare.dirs = os.dirs;
  bare.files["D:\\uninst.ex_"] = "uninstaller program";
  bare.failRegistryWrites = true;
  platform::Services s = bare.services();
  r = RegisterUninstaller(what, s);
  EXPECT_EQ(r.status, RegistrationResult::NoEntry);
  EXPECT_FALSE(r.root.has_value());
  EXPECT_TRUE(bare.files.count("C:\\Games\\Chess\\uninst.xml"));
  EXPECT_TRUE(bare.files.count("C:\\Games\\Chess\\Uninst.exe"));
}

TEST_F(RegisterUninstallerTest, SizeBeyondADwordIsCapped) {
  what.estimatedSizeKB = 1ull << 40;
  RegisterUninstaller(what, services);
  ASSERT_GE(os.writes.size(), 5u);
  EXPECT_EQ(std::get<3>(os.writes[4]), "dword:4294967295");
}

TEST_F(RegisterUninstallerTest, UnwritableManifestGivesAnErrorAndNoEntry) {
  os.unwritable = {"C:\\Games\\Chess\\uninst.xml"};
  RegistrationResult r = RegisterUninstaller(what, services);
  EXPECT_EQ(r.status, RegistrationResult::Failed);
  EXPECT_NE(r.error.find("C:\\Games\\Chess\\uninst.xml"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("Chess & <Co>"), std::string::npos) << r.error;
  EXPECT_TRUE(os.writes.empty());
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\Uninst.exe"));
}

TEST_F(RegisterUninstallerTest, UncopyableUninstallerGivesAnErrorAndNoManifest) {
  os.unwritable = {"C:\\Games\\Chess\\Uninst.exe"};
  RegistrationResult r = RegisterUninstaller(what, services);
  EXPECT_EQ(r.status, RegistrationResult::Failed);
  EXPECT_NE(r.error.find("C:\\Games\\Chess\\Uninst.exe"), std::string::npos) << r.error;
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\uninst.xml"));
  EXPECT_TRUE(os.writes.empty());
}

TEST_F(RegisterUninstallerTest, NothingWithoutFullUninstallOrTemplate) {
  for (bool full : {false, true}) {
    FakePlatform bare;
    bare.dirs = os.dirs;
    if (!full) bare.files["D:\\uninst.ex_"] = "uninstaller program";
    platform::Services s = bare.services();
    UninstallRegistration w = what;
    w.fullUninstall = full;
    RegistrationResult r = RegisterUninstaller(w, s);
    EXPECT_EQ(r.status, RegistrationResult::NotRequested) << full;
    EXPECT_TRUE(bare.writes.empty()) << full;
    EXPECT_EQ(bare.files.size(), full ? 0u : 1u) << full;
  }
}

}  // namespace
}  // namespace qm::install
