#include "install/uninstall_registration.h"

#include <gtest/gtest.h>

#include "uninstall/manifest.h"
#include "unit/catalogue/load_text.h"
#include "unit/platform/fake_platform.h"

namespace qm::install {
namespace {

using platform::RegRoot;
using testing::FakePlatform;

// Fills the language texts with their defaults. The manifest expected in the first test spells
// these defaults out, so changing SetDefaultTexts changes that expectation.
catalogue::TLanguageQMBasic DefaultTexts() {
  catalogue::TLanguageQMBasic texts;
  catalogue::SetDefaultTexts(texts);
  return texts;
}

// Joins a subkey name onto the uninstall key: "Go" becomes the uninstall key, a backslash, then
// Go.
std::string Key(const std::string& name) {
  return std::string(uninstall::kUninstallKey) + "\\" + name;
}

class RegisterUninstallerTest : public ::testing::Test {
 protected:
  RegisterUninstallerTest() {
    // The parents of every folder the tests install into exist, as does the desktop folder of the
    // shortcuts in the uninstall lists.
    os.dirs = {"D:", "C:", "C:\\Games", "C:\\Games\\Chess", "C:\\Other", "C:\\Users\\me\\Desktop"};
    os.files["D:\\uninst.ex_"] = "uninstaller program";
    // The folder ends in a backslash, while ExpectedWrites wants InstallLocation without one, so
    // the registration has to drop it.
    what = Chess("C:\\Games\\Chess\\");
  }

  UninstallRegistration Chess(const std::string& folder) {
    UninstallRegistration w;
    w.title = "Chess & <Co>";
    w.identity = {"My Disc", "Games\\Chess & <Co>"};
    w.destination = folder;
    w.startDir = "D:\\";
    w.fullUninstall = true;
    // One name relative to the folder and one absolute shortcut path. The test with a copy in
    // another folder relies on these two kinds being handled differently.
    w.uninstallList = {"chess.exe", "C:\\Users\\me\\Desktop\\Chess.lnk"};
    w.texts = DefaultTexts();
    w.estimatedSizeKB = 1234;
    w.installDate = "20240131";
    return w;
  }

  RegistrationResult Register(const UninstallRegistration& w) {
    // Services are taken afresh from the fixture's fake on each call; tests that need an untouched
    // platform build their own fake instead.
    platform::Services s = os.services();
    return RegisterUninstaller(w, s);
  }

  using Write = std::tuple<RegRoot, std::string, std::string, std::string>;
  // The exact writes for an entry with no version, publisher or link, in the order they must
  // happen. EstimatedSize is the fifth write, and the size test indexes it directly.
  std::vector<Write> ExpectedWrites(RegRoot root, const std::string& exe) {
    const std::string key = Key("Chess & <Co>");
    return {{root, key, "DisplayName", "Chess & <Co>"},
            {root, key, "DisplayIcon", exe + ",0"},
            {root, key, "UninstallString", "\"" + exe + "\""},
            {root, key, "InstallLocation", "C:\\Games\\Chess"},
            {root, key, "EstimatedSize", "dword:1234"},
            {root, key, "NoModify", "dword:1"},
            {root, key, "NoRepair", "dword:1"},
            {root, key, "QuietUninstallString", "\"" + exe + "\" /S"},
            {root, key, "InstallDate", "20240131"},
            {root, key, "QuillmarshCatalogue", "My Disc"},
            {root, key, "QuillmarshProgram", "Games\\Chess & <Co>"}};
  }

  std::string Value(RegRoot root, const std::string& key, const std::string& name) {
    return os.ReadString(root, Key(key), name).value;
  }
  // Fails the current test with the path and the problem if the manifest does not read as Ok, but
  // still returns whatever file list came back.
  std::vector<std::string> ManifestFiles(const std::string& path) {
    const uninstall::ManifestRead read = uninstall::ReadManifest(os, path);
    EXPECT_EQ(read.status, uninstall::ManifestRead::Ok) << path << ": " << read.problem;
    return read.manifest.files;
  }

  FakePlatform os;
  UninstallRegistration what;
};

TEST_F(RegisterUninstallerTest, CopiesTheUninstallerWritesManifestAndEntry) {
  RegistrationResult r = Register(what);

  const std::string exe = "C:\\Games\\Chess\\Uninst.exe";
  EXPECT_EQ(r.status, RegistrationResult::Registered);
  // With every root writable, the entry goes under the local machine.
  EXPECT_EQ(r.root, RegRoot::LocalMachine);
  EXPECT_EQ(r.uninstaller, exe);
  EXPECT_EQ(r.manifest, "C:\\Games\\Chess\\uninst.xml");
  // The template's bytes are copied unchanged.
  EXPECT_EQ(os.files[exe], "uninstaller program");
  EXPECT_FALSE(os.files.count(exe + ".part")) << "the copy is renamed once whole";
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
  // The title is written as it is, with & and < > included, and with the default texts the first
  // removed-message is empty.
  EXPECT_EQ(os.files["C:\\Games\\Chess\\uninst.xml"], manifest);
  // With empty facts, no version, publisher or link value is written at all.
  EXPECT_EQ(os.writes, ExpectedWrites(RegRoot::LocalMachine, exe));
}

TEST_F(RegisterUninstallerTest, TheCataloguesVersionPublisherAndHomepageGoIntoTheEntry) {
  what.facts = {"2.1", "Marsh Games", "https://example.org/chess"};
  // 2^40 KB does not fit in 32 bits, so EstimatedSize is expected at the cap, 4294967295, which is
  // 2^32 − 1.
  what.estimatedSizeKB = 1ull << 40;
  Register(what);
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "DisplayVersion"), "2.1");
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "Publisher"), "Marsh Games");
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "URLInfoAbout"),
            "https://example.org/chess");
  // Guards the index below. It assumes the fact values are written after EstimatedSize, which
  // stays the fifth write.
  ASSERT_GE(os.writes.size(), 5u);
  EXPECT_EQ(std::get<3>(os.writes[4]), "dword:4294967295") << "a size beyond a DWORD is capped";
}

TEST(ProgramFactsTest, QuickInfoFieldsByTheirCaptions) {
  // The captions carry a trailing colon or surrounding spaces and still match, and values are
  // trimmed, so " 1.0 " becomes "1.0". CUSTOM2 and CUSTOM4 both name a publisher.
  catalogue::Catalogue cat = catalogue::Load(
      "<CUSTOM1>Version:</CUSTOM1>\n<CUSTOM2> developer </CUSTOM2>\n<CUSTOM3>Web site</CUSTOM3>\n"
      "<CUSTOM4>Publisher</CUSTOM4>\n<CUSTOM5>Licence</CUSTOM5>\n"
      "<PROGRAM>\n<NAME>A</NAME>\n<CUSTOM1> 1.0 </CUSTOM1>\n<CUSTOM2>Reed</CUSTOM2>\n"
      "<CUSTOM3>-</CUSTOM3>\n<CUSTOM4>Marsh</CUSTOM4>\n<CUSTOM5>Free</CUSTOM5>\n</PROGRAM>\n");
  const ProgramFacts f = FactsOf(cat, *cat.Entry(0));
  EXPECT_EQ(f.version, "1.0");
  EXPECT_EQ(f.publisher, "Reed") << "the first field that names a publisher";
  EXPECT_EQ(f.url, "") << "\"-\" is no value";
}

TEST_F(RegisterUninstallerTest, WithoutAdministratorRightsTheEntryGoesUnderTheUser) {
  // Only the local machine refuses writes, so the entry falls back to the current user with the
  // same values in the same order.
  os.unwritableRoots = {RegRoot::LocalMachine};
  RegistrationResult r = Register(what);
  EXPECT_EQ(r.status, RegistrationResult::Registered);
  EXPECT_EQ(r.root, RegRoot::CurrentUser);
  EXPECT_EQ(os.writes, ExpectedWrites(RegRoot::CurrentUser, "C:\\Games\\Chess\\Uninst.exe"));

  // Neither root: the uninstaller and its manifest stay, there is just no entry.
  FakePlatform bare;
  // A fresh fake rather than os, so its files and writes hold only what this second registration
  // does.
  bare.dirs = os.dirs;
  bare.files["D:\\uninst.ex_"] = "uninstaller program";
  bare.failRegistryWrites = true;
  platform::Services s = bare.services();
  r = RegisterUninstaller(what, s);
  EXPECT_EQ(r.status, RegistrationResult::NoEntry);
  // No root is given because no entry was written anywhere.
  EXPECT_FALSE(r.root.has_value());
  EXPECT_TRUE(bare.files.count("C:\\Games\\Chess\\uninst.xml"));
  EXPECT_TRUE(bare.files.count("C:\\Games\\Chess\\Uninst.exe"));
}

TEST_F(RegisterUninstallerTest, WhatCannotBeWrittenLeavesNoPartialFileAndNoEntry) {
  // The manifest: the new uninstaller goes again.
  os.unwritable = {"C:\\Games\\Chess\\uninst.xml"};
  // After the manifest fails, the already copied uninstaller is removed and no registry write is
  // attempted, so the folder keeps neither file.
  RegistrationResult r = Register(what);
  EXPECT_EQ(r.status, RegistrationResult::Failed);
  EXPECT_NE(r.error.find("C:\\Games\\Chess\\uninst.xml"), std::string::npos) << r.error;
  EXPECT_TRUE(os.writes.empty());
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\Uninst.exe"));
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\uninst.xml.part"));

  // The uninstaller: nothing of it is left, and no manifest.
  os.unwritable = {"C:\\Games\\Chess\\Uninst.exe"};
  r = Register(what);
  EXPECT_EQ(r.status, RegistrationResult::Failed);
  EXPECT_NE(r.error.find("C:\\Games\\Chess\\Uninst.exe"), std::string::npos) << r.error;
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\Uninst.exe.part"));
  EXPECT_FALSE(os.files.count("C:\\Games\\Chess\\uninst.xml"));
  EXPECT_TRUE(os.writes.empty());
}

TEST_F(RegisterUninstallerTest, NothingWithoutFullUninstallOrTemplate) {
  // With full false the template is there but the feature is off; with full true the feature is on
  // but there is no template. Either missing half gives NotRequested.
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
    // The only file left is the template, when it was given; nothing is created.
    EXPECT_EQ(bare.files.size(), full ? 0u : 1u) << full;
    // No space is counted for uninstall support in either case.
    EXPECT_EQ(UninstallSupportBytes(w, bare), 0u) << full;
  }
  // With both, the space check counts the template and the manifest.
  EXPECT_GT(UninstallSupportBytes(what, os),
            std::string("uninstaller program").size() +
                uninstall::ManifestText(what.title, what.texts, {}).size());
}

TEST_F(RegisterUninstallerTest, InstallingAgainIntoTheFolderReplacesItsOwnUninstallSupport) {
  // The same program is registered three times into one folder: the plain list, a longer list,
  // then a newer template with a shorter list.
  Register(what);
  // The earlier installation made a readme the new one does not, and a file since removed.
  os.files["C:\\Games\\Chess\\chess.exe"] = "x";
  os.files["C:\\Games\\Chess\\readme.txt"] = "x";
  os.files["C:\\Users\\me\\Desktop\\Chess.lnk"] = "lnk";
  UninstallRegistration first = what;
  first.uninstallList = {"readme.txt", "gone.txt", "chess.exe",
                         "C:\\Users\\me\\Desktop\\Chess.lnk"};
  Register(first);
  os.files["D:\\uninst.ex_"] = "newer uninstaller";
  what.uninstallList = {"CHESS.EXE", "bin\\"};
  RegistrationResult r = Register(what);

  EXPECT_EQ(r.status, RegistrationResult::Registered);
  EXPECT_EQ(r.uninstaller, "C:\\Games\\Chess\\Uninst.exe");
  EXPECT_EQ(os.files["C:\\Games\\Chess\\Uninst.exe"], "newer uninstaller");
  // The uninstaller is replaced at its own name; no numbered copy is made beside it.
  for (const auto& [path, bytes] : os.files)
    EXPECT_EQ(path.find("Uninst0"), std::string::npos) << "one uninstaller: " << path;
  // What is still there of the earlier installation, then the new one's, last added first.
  EXPECT_EQ(ManifestFiles(r.manifest),
            (std::vector<std::string>{"bin\\", "CHESS.EXE", "C:\\Users\\me\\Desktop\\Chess.lnk",
                                      "readme.txt"}));
  // The same identity reuses the same key, so the uninstall key holds just one subkey.
  EXPECT_EQ(os.SubKeys(RegRoot::LocalMachine, uninstall::kUninstallKey),
            std::vector<std::string>{"Chess & <Co>"})
      << "one entry";
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "UninstallString"),
            "\"C:\\Games\\Chess\\Uninst.exe\"");
}

TEST_F(RegisterUninstallerTest, AnotherProgramInTheFolderGetsItsOwnUninstallSupport) {
  Register(what);
  UninstallRegistration go = what;
  go.title = "Go";
  go.identity = {"My Disc", "Games\\Go"};
  go.uninstallList = {"go.exe"};
  // A different identity in the same folder must not reuse the first program's names, so its pair
  // is numbered 2.
  RegistrationResult r = Register(go);

  EXPECT_EQ(r.uninstaller, "C:\\Games\\Chess\\Uninst2.exe");
  EXPECT_EQ(r.manifest, "C:\\Games\\Chess\\uninst2.xml");
  EXPECT_EQ(r.key, "Go");
  EXPECT_EQ(ManifestFiles("C:\\Games\\Chess\\uninst.xml"),
            (std::vector<std::string>{"C:\\Users\\me\\Desktop\\Chess.lnk", "chess.exe"}))
      << "the first program's manifest is untouched";
  EXPECT_EQ(ManifestFiles(r.manifest), std::vector<std::string>{"go.exe"});
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Go", "UninstallString"),
            "\"C:\\Games\\Chess\\Uninst2.exe\"");
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "UninstallString"),
            "\"C:\\Games\\Chess\\Uninst.exe\"");
  // A stale uninstaller of nobody's, or a manifest alone, keeps its name taken.
  os.files["C:\\Games\\Chess\\Uninst3.exe"] = "x";
  os.files["C:\\Games\\Chess\\uninst4.xml"] = "x";
  // A new identity and title make a third program, so it cannot share Go's Uninst2.
  go.identity.program = "Games\\Draughts";
  go.title = "Draughts";
  EXPECT_EQ(Register(go).uninstaller, "C:\\Games\\Chess\\Uninst5.exe");
}

TEST_F(RegisterUninstallerTest, ACopyInAnotherFolderHasItsOwnEntryAndTakesOverItsShortcuts) {
  // Only Chess.lnk exists on disk; Chess Help.lnk is listed but absent.
  os.files["C:\\Users\\me\\Desktop\\Chess.lnk"] = "lnk";
  what.uninstallList.push_back("C:\\Users\\me\\Desktop\\Chess Help.lnk");
  Register(what);
  // Same title and identity, in another folder: the key gains " (2)", and the display name carries
  // the folder, so the two entries differ.
  UninstallRegistration second = Chess("C:\\Other");
  RegistrationResult r = Register(second);

  EXPECT_EQ(r.uninstaller, "C:\\Other\\Uninst.exe");
  EXPECT_EQ(r.key, "Chess & <Co> (2)");
  EXPECT_EQ(Value(RegRoot::LocalMachine, r.key, "DisplayName"), "Chess & <Co> (C:\\Other)");
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "InstallLocation"), "C:\\Games\\Chess");
  // The first copy keeps what the second did not make over.
  EXPECT_EQ(ManifestFiles("C:\\Games\\Chess\\uninst.xml"),
            (std::vector<std::string>{"C:\\Users\\me\\Desktop\\Chess Help.lnk", "chess.exe"}));
  // chess.exe is relative to each folder, so both manifests keep it. The absolute Chess.lnk moves
  // to the newer copy, while the absent Help shortcut stays with the first.
  EXPECT_EQ(ManifestFiles(r.manifest),
            (std::vector<std::string>{"C:\\Users\\me\\Desktop\\Chess.lnk", "chess.exe"}));
}

TEST_F(RegisterUninstallerTest, AnInstallationFromBeforeEntriesNamedTheirProgramIsTakenOver) {
  // An entry and a manifest as earlier versions wrote them: the entry without the catalogue
  // and program, the uninstaller path without quotes, numbered uninstallers beside the first.
  os.SetValue(RegRoot::LocalMachine, Key("Chess & <Co>"), "UninstallString",
              "C:\\Games\\Chess\\Uninst0.exe");
  // Both Uninst.exe and Uninst0.exe exist. The registration still takes Uninst.exe, overwrites it
  // with the template, and keeps the existing key instead of adding " (2)".
  os.files["C:\\Games\\Chess\\Uninst.exe"] = "old";
  os.files["C:\\Games\\Chess\\Uninst0.exe"] = "old";
  os.files["C:\\Games\\Chess\\old.dll"] = "x";
  os.files["C:\\Games\\Chess\\uninst.xml"] =
      "<?xml version=\"1.0\"?>\r\n\r\n<UNINSTALL>\r\n<NAME>Chess & <Co></NAME>\r\n<FILES>\r\n"
      "<COUNT>1</COUNT>\r\n<FILE>old.dll</FILE>\r\n</FILES>\r\n</UNINSTALL>\r\n";
  RegistrationResult r = Register(what);

  EXPECT_EQ(r.uninstaller, "C:\\Games\\Chess\\Uninst.exe");
  EXPECT_EQ(r.key, "Chess & <Co>");
  EXPECT_EQ(os.files["C:\\Games\\Chess\\Uninst.exe"], "uninstaller program");
  // old.dll still exists on disk, so it survives the merge and comes after the two new names.
  EXPECT_EQ(
      ManifestFiles(r.manifest),
      (std::vector<std::string>{"C:\\Users\\me\\Desktop\\Chess.lnk", "chess.exe", "old.dll"}));
  // The existing entry is updated in place: there is still one subkey, now with the program value
  // written.
  EXPECT_EQ(os.SubKeys(RegRoot::LocalMachine, uninstall::kUninstallKey)->size(), 1u);
  EXPECT_EQ(Value(RegRoot::LocalMachine, "Chess & <Co>", "QuillmarshProgram"),
            "Games\\Chess & <Co>");
}

}  // namespace
}  // namespace qm::install
