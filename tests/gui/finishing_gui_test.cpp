// The end of an installation, driven under Wine: the program's script making shortcuts, the
// completion message, the uninstaller copied from the disc with its manifest and the uninstall
// entry, and Uninst.exe taking everything away again.
#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "tools/uninst/win32/uninst_ids.h"
#include "uninstall/manifest.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

void RemoveAll(const std::wstring& path) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

// The names in a folder (not below it).
std::set<std::wstring> Listing(const std::wstring& dir) {
  std::set<std::wstring> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir), ec))
    names.insert(e.path().filename().wstring());
  return names;
}

std::optional<std::wstring> RegText(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  DWORD type = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  return std::wstring(buf);
}

std::optional<DWORD> RegNumber(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, &value, &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value;
}

// The package: a program at the top, a file in a folder, and a larger file two folders down
// (with no file of its own in the outer folder).
const std::string kProgram = "MZ x";
const std::string kReadme = "read me";
const std::string kFont(300000, 'f');

class FinishingTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    const std::wstring tag = W(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The "&" goes unchanged into the manifest, the uninstall entry and the messages.
    title_ = L"QM & Co " + tag.substr(0, 24);
    key_ = W(uninstall::kUninstallKey) + L"\\" + title_;
    desktop_ = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    programs_ = ShellFolder(CSIDL_PROGRAMS);
    ASSERT_FALSE(desktop_.empty());
    ASSERT_FALSE(programs_.empty());
    link_ = L"QM " + tag.substr(0, 24);
    desktopLink_ = desktop_ + L"\\" + link_ + L".lnk";
    startFolder_ = programs_ + L"\\" + link_;
    startLink_ = startFolder_ + L"\\" + link_ + L".lnk";
    CleanUp();
    ASSERT_TRUE(CreateDirectoryW((target_ + L"_neighbour").c_str(), nullptr));
    std::ofstream(std::filesystem::path(target_ + L"_neighbour\\keep.txt")) << "not ours";
  }

  void TearDown() override {
    uninst_.reset();
    InstallTest::TearDown();
    CleanUp();
  }

  void CleanUp() {
    RemoveAll(target_ + L"_neighbour");
    DeleteFileW(desktopLink_.c_str());
    RemoveAll(startFolder_);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) RegDeleteTreeW(root, key_.c_str());
  }

  // The script's lines for a Start-menu and a desktop shortcut to the program.
  std::string ShortcutLines() const {
    return "create shortcut: \"{startmenuprg}\\" + U8(link_) + "\\" + U8(link_) +
           "\" filename: \"{destdir}\\x.exe\"\r\ncreate shortcut: \"{desktop}\\" + U8(link_) +
           "\" filename: \"{destdir}\\x.exe\"\r\n";
  }

  // Writes the disc (with the uninstaller template when asked), opens the destination window
  // for the package and presses Finish with the test's folder; with `desktopBox` false the
  // user clears the "add icon to desktop" box first.
  void Install(const std::string& script, bool uninstallerOnDisc, bool desktopBox = true) {
    WriteFile(
        "Data\\x.zip",
        MakeZip({{"x.exe", kProgram}, {"docs/readme.txt", kReadme}, {"lib/fonts/a.fnt", kFont}}));
    if (uninstallerOnDisc) {
      ASSERT_TRUE(CopyFileW(W(QM_UNINST_EXE).c_str(), (disc_ + L"\\uninst.ex_").c_str(), FALSE))
          << QM_UNINST_EXE;
    }
    std::string title = U8(title_);
    title.replace(title.find('&'), 1, "&amp;");
    // The quick-info fields give the entry's version, publisher and homepage.
    ASSERT_TRUE(
        Open("<TITLE>Finishing</TITLE>\r\n<CUSTOM1>Version</CUSTOM1>\r\n"
             "<CUSTOM2>Publisher</CUSTOM2>\r\n<CUSTOM3>Homepage:</CUSTOM3>\r\n"
             "<PROGRAM>\r\n<NAME>" +
                 title +
                 "</NAME>\r\n<PGMNAME>x.zip</PGMNAME>\r\n<SIZE>5000</SIZE>\r\n"
                 "<INSTALLPATH>C:\\X</INSTALLPATH>\r\n<CUSTOM1>2.1</CUSTOM1>\r\n"
                 "<CUSTOM2>Marsh &amp; Co</CUSTOM2>\r\n"
                 "<CUSTOM3>https://example.org/x</CUSTOM3>\r\n<SCRIPT>" +
                 script + "</SCRIPT>\r\n</PROGRAM>\r\n",
             1));
    PressInstall(title_);
    HWND dest = WaitShown(kInstallWindowClass);
    ASSERT_TRUE(dest);
    HWND box = Control(dest, IDC_INST_DESKTOP);
    if (!desktopBox) {
      ASSERT_TRUE(Visible(box));
      ASSERT_TRUE(Checked(box));
      Click(box);
      ASSERT_TRUE(WaitUntil([&] { return !Checked(box); }, 5000));
    }
    Finish(dest, target_);
  }

  // The installation with full uninstall and two shortcuts; the completion message answered.
  std::wstring InstallForRemoval() {
    Install("set uninstall: \"full\"\r\n" + ShortcutLines() +
                "set finishtext: \"Have fun.{newline}The team\"\r\n",
            true);
    if (HasFatalFailure()) return {};
    std::wstring message = AnswerBox();
    EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
    return message;
  }

  // The installed uninstaller, started from the temporary folder; nullptr when it did not start.
  Process* StartUninstaller(const std::wstring& args) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    uninst_.reset();
    if (auto p = Process::Start(target_ + L"\\Uninst.exe", args, temp))
      uninst_.emplace(std::move(*p));
    return uninst_ ? &*uninst_ : nullptr;
  }

  // What an installation must never touch: the places shortcuts go to and a folder beside the
  // installation.
  struct Surroundings {
    std::set<std::wstring> desktop, programs;
    std::string neighbour;
  };
  // A look at the surroundings before the installation, to compare with afterwards.
  Surroundings Look() {
    return {Listing(desktop_), Listing(programs_), ReadBytes(target_ + L"_neighbour\\keep.txt")};
  }
  void ExpectUnchanged(const Surroundings& before) {
    Surroundings now = Look();
    EXPECT_EQ(now.desktop, before.desktop);
    EXPECT_EQ(now.programs, before.programs);
    EXPECT_EQ(now.neighbour, "not ours");
  }

  void ExpectAllGone() {
    for (const wchar_t* item :
         {L"x.exe", L"docs\\readme.txt", L"lib", L"uninst.xml", L"Uninst.exe"})
      EXPECT_TRUE(WaitUntil([&] { return !Exists(target_ + L"\\" + item); }, 20000))
          << U8(item) << " is still there";
    EXPECT_FALSE(Exists(desktopLink_));
    EXPECT_FALSE(Exists(startFolder_));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_));
  }

  std::wstring title_, key_, desktop_, programs_, link_, desktopLink_, startFolder_, startLink_;
  std::optional<Process> uninst_;
};

TEST_F(FinishingTest, AFullInstallationIsRegisteredAndTheUninstallerWindowRemovesIt) {
  const Surroundings before = Look();

  const std::wstring message = InstallForRemoval();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(message, L"Done extracting " + title_ +
                         L" !\r\n\r\nShortcuts created in the Start Menu and on the desktop."
                         L"\r\n\r\nHave fun.\r\nThe team");

  EXPECT_EQ(ReadBytes(target_ + L"\\x.exe"), kProgram);
  EXPECT_EQ(ReadBytes(target_ + L"\\docs\\readme.txt"), kReadme);
  EXPECT_EQ(ReadBytes(target_ + L"\\lib\\fonts\\a.fnt"), kFont);
  EXPECT_EQ(ReadBytes(target_ + L"\\Uninst.exe"), ReadBytes(W(QM_UNINST_EXE)));
  EXPECT_TRUE(Exists(desktopLink_));
  EXPECT_TRUE(Exists(startLink_));

  // The manifest: the default texts, then what was installed, last added first: the script's
  // shortcuts, then the archive's files, each after the folder it was the first file of.
  const std::string expected =
      "<?xml version=\"1.0\"?>\r\n"
      "\r\n"
      "<UNINSTALL>\r\n"
      "<NAME>" +
      U8(title_) +
      "</NAME>\r\n"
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
      "<COUNT>7</COUNT>\r\n"
      "<FILE>" +
      U8(desktopLink_) + "</FILE>\r\n<FILE>" + U8(startLink_) +
      "</FILE>\r\n"
      "<FILE>lib\\fonts\\a.fnt</FILE>\r\n"
      "<FILE>lib\\fonts\\</FILE>\r\n"
      "<FILE>docs\\readme.txt</FILE>\r\n"
      "<FILE>docs\\</FILE>\r\n"
      "<FILE>x.exe</FILE>\r\n"
      "</FILES>\r\n"
      "</UNINSTALL>\r\n";
  EXPECT_EQ(ReadBytes(target_ + L"\\uninst.xml"), expected);

  // The uninstall entry Windows lists, with the program's name as it stands.
  const std::wstring uninstaller = target_ + L"\\Uninst.exe";
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"DisplayName"), title_);
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"DisplayIcon"), uninstaller + L",0");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"UninstallString"), L"\"" + uninstaller + L"\"");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"InstallLocation"), target_);
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"QuietUninstallString"),
            L"\"" + uninstaller + L"\" /S");
  // The size the archive unpacks to, not the catalogue's 5000.
  EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, key_, L"EstimatedSize"),
            static_cast<DWORD>((kProgram.size() + kReadme.size() + kFont.size()) / 1024));
  EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, key_, L"NoModify"), 1u);
  EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, key_, L"NoRepair"), 1u);
  SYSTEMTIME today;
  GetLocalTime(&today);
  const unsigned date = today.wYear * 10000u + today.wMonth * 100u + today.wDay;
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"InstallDate"), std::to_wstring(date));
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"DisplayVersion"), L"2.1");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"Publisher"), L"Marsh & Co");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"URLInfoAbout"), L"https://example.org/x");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"QuillmarshCatalogue"), L"Finishing");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"QuillmarshProgram"), title_);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_)) << "one entry, under HKLM";

  // The user keeps a file of their own in a folder of the program.
  std::ofstream(std::filesystem::path(target_ + L"\\docs\\mine.txt")) << "the user's";
  Process* started = StartUninstaller(L"");
  ASSERT_NE(started, nullptr) << "Uninst.exe did not start";
  Process& uninst = *started;
  HWND window = WaitForWindow(uninst, uninst::kUninstallWindowClass, nullptr, 30000);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Text(window), L"Uninstall - " + title_);
  Click(Control(window, uninst::IDC_UN_REMOVE));
  auto box = WaitForMessageBox(uninst, 30000);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text.substr(0, box->text.find(L'\r')),
            title_ + L" successfully removed from your computer");
  EXPECT_NE(box->text.find(target_ + L"\\docs"), std::wstring::npos) << U8(box->text);
  Answer(*box);
  EXPECT_TRUE(uninst.WaitExit(15000));

  ExpectAllGone();
  EXPECT_EQ(ReadBytes(target_ + L"\\docs\\mine.txt"), "the user's");
  ExpectUnchanged(before);
}

TEST_F(FinishingTest, TheSilentUninstallerLeavesNothingBehind) {
  const Surroundings before = Look();
  InstallForRemoval();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Exists(target_ + L"\\uninst.xml"));
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key_));

  Process* started = StartUninstaller(L"/S");
  ASSERT_NE(started, nullptr) << "Uninst.exe did not start";
  Process& uninst = *started;
  DWORD code = 99;
  ASSERT_TRUE(uninst.WaitExit(30000, &code));
  EXPECT_EQ(code, 0u);
  ExpectAllGone();
  EXPECT_TRUE(WaitUntil([&] { return !Exists(target_); }, 20000))
      << "the emptied installation folder stays";
  ExpectUnchanged(before);
}

TEST_F(FinishingTest, WithTheCompletionBoxSwitchedOffTheInstallationStillFinishes) {
  ASSERT_NO_FATAL_FAILURE(Install(
      "set uninstall: \"full\"\r\ndisable window: \"finishmsgbox\"\r\n" + ShortcutLines(), true));
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 30000));
  EXPECT_TRUE(NoBox());
  EXPECT_EQ(ReadBytes(target_ + L"\\x.exe"), kProgram);
  EXPECT_TRUE(Exists(desktopLink_));
  EXPECT_TRUE(Exists(target_ + L"\\Uninst.exe"));
  EXPECT_TRUE(Exists(target_ + L"\\uninst.xml"));
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key_, L"DisplayName"), title_);
}

TEST_F(FinishingTest, WithoutTheUninstallerOnTheDiscNoUninstallSupportIsMade) {
  ASSERT_NO_FATAL_FAILURE(Install("set uninstall: \"full\"\r\n" + ShortcutLines(), false));
  EXPECT_EQ(AnswerBox(), L"Done extracting " + title_ +
                             L" !\r\n\r\nShortcuts created in the Start Menu and on the desktop.");
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
  EXPECT_EQ(ReadBytes(target_ + L"\\x.exe"), kProgram);
  EXPECT_TRUE(Exists(desktopLink_)) << "the script still ran";
  for (const wchar_t* name : {L"Uninst.exe", L"Uninst0.exe", L"uninst.xml"})
    EXPECT_FALSE(Exists(target_ + L"\\" + name)) << U8(name);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_));
}

// The cleared desktop box: the script's Start-menu shortcut is made, its desktop shortcut is
// not, the message says so, and the uninstaller is not told of a link that is not there.
TEST_F(FinishingTest, TheClearedDesktopBoxLeavesNoDesktopLink) {
  const Surroundings before = Look();
  ASSERT_NO_FATAL_FAILURE(Install("set uninstall: \"full\"\r\n" + ShortcutLines(), true, false));
  EXPECT_EQ(AnswerBox(),
            L"Done extracting " + title_ + L" !\r\n\r\nShortcuts created in the Start Menu.");
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
  EXPECT_TRUE(Exists(startLink_));
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_EQ(Listing(desktop_), before.desktop);
  const std::string manifest = ReadBytes(target_ + L"\\uninst.xml");
  EXPECT_NE(manifest.find(U8(link_) + ".lnk"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find(U8(desktopLink_)), std::string::npos) << manifest;
}

}  // namespace
}  // namespace qm::gui
