// Setup.exe's start-up, driven under Wine: catalogue discovery, the password box, the tree and
// the finished main window, and the messages of a failed start.
#include "disc_fixture.h"

#include <commctrl.h>

#include "catalogue/cipher.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

const char kCatalogue[] =
    "<TITLE>My Disc</TITLE>\r\n"
    "<HANDLE>A&amp;B</HANDLE>\r\n"
    "<MESSAGE1>Hello</MESSAGE1>\r\n"
    "<MESSAGE3>third</MESSAGE3>\r\n"
    "<SHOWCDNO>NO</SHOWCDNO>\r\n"
    "<SHOWCUSTOM2>YES</SHOWCUSTOM2>\r\n"
    "<CUSTOM2>Genre</CUSTOM2>\r\n"
    "<CATEGORY>\r\n<NAME>Games</NAME>\r\n"
    "<CATEGORY>\r\n<NAME>Board</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Chess</NAME>\r\n<PGMNAME>chess.zip</PGMNAME>\r\n</PROGRAM>\r\n"
    "</CATEGORY>\r\n"
    "<PROGRAM>\r\n<NAME>Cards &amp; Dice</NAME>\r\n</PROGRAM>\r\n"
    "</CATEGORY>\r\n"
    "<PROGRAM>\r\n<NAME>Readme</NAME>\r\n</PROGRAM>\r\n"
    "<LANGUAGE>\r\n<EXIT>&amp;Quit</EXIT>\r\n<MAINTITLE>Welcome</MAINTITLE>\r\n</LANGUAGE>\r\n";

struct Expected {
  const wchar_t* text;
  int depth;
};

// The whole tree, every category opened.
void ExpectTree(const Process& p, HWND main, const std::vector<Expected>& want) {
  ExpandWholeTree(Control(main, IDC_TREE));
  std::vector<TreeItem> items = ReadTree(p, Control(main, IDC_TREE));
  ASSERT_EQ(items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(items[i].text, want[i].text) << i;
    EXPECT_EQ(items[i].depth, want[i].depth) << i;
    EXPECT_EQ(items[i].param, static_cast<LPARAM>(i)) << "absolute index of item " << i;
  }
}

TEST_F(DiscTest, PlainCatalogueFillsTreeCaptionAndPanels) {
  WriteFile("install.xml", kCatalogue);
  WriteFile("uninst.xml", "<PROGRAM>\r\n<NAME>never</NAME>\r\n");
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Text(main), L"Setup - My Disc");
  HWND app = FindWindowOf(setup_->pid(), L"TApplication");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(Text(app), L"Quillmarsh 2.3.1");
  ExpectTree(*setup_, main,
             {{L"Games", 0}, {L"Board", 1}, {L"Chess", 2}, {L"Cards & Dice", 1}, {L"Readme", 0}});
  EXPECT_EQ(Text(Control(main, IDC_MESSAGE)), L"Hello\r\n\r\nthird\r\n\r\n\r\n\r\n");
  EXPECT_EQ(Text(Control(main, IDC_QI_TEXT)), L"Size\r\nGenre");
  EXPECT_EQ(Text(Control(main, IDC_HANDLE)), L"A&B");
  EXPECT_EQ(Text(Control(main, IDC_EXIT)), L"&Quit");
  EXPECT_EQ(Text(Control(main, IDC_HEADLINE1)), L"Welcome");
  EXPECT_EQ(Text(Control(main, IDC_HEADLINE2)), L"Select program to install");
  EXPECT_EQ(Text(Control(main, IDC_MORE)), L"&More...");
  EXPECT_FALSE(Visible(Control(main, IDC_SEARCH)));
  EXPECT_TRUE(Visible(Control(main, IDC_PANEL_MESSAGE)));
  EXPECT_FALSE(Visible(Control(main, IDC_PANEL_QUICKINFO)));

  Click(Control(main, IDC_EXIT));
  DWORD code = 99;
  EXPECT_TRUE(setup_->WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(DiscTest, CommandLineNamesTheCatalogueAndElevenNodesShowSearch) {
  std::string text = "<TASKBARNAME>Disc Menu</TASKBARNAME>\r\n";
  for (int i = 0; i < 11; ++i)
    text += "<PROGRAM>\r\n<NAME>P" + std::to_string(i) + "</NAME>\r\n</PROGRAM>\r\n";
  WriteFile("My Disc.xml", text);
  WriteFile("install.xml", kCatalogue);
  HWND main = StartMain(L"My Disc.xml");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Text(main), L"Setup");
  EXPECT_EQ(Text(FindWindowOf(setup_->pid(), L"TApplication")), L"Disc Menu");
  EXPECT_EQ(ReadTree(*setup_, Control(main, IDC_TREE)).size(), 11u);
  EXPECT_TRUE(Visible(Control(main, IDC_SEARCH)));
  // Closing through the system menu ends the program too.
  Close(main);
  EXPECT_TRUE(setup_->WaitExit(15000));
}

// An encrypted catalogue asks for its password, typed masked. The right one opens the disc;
// a wrong one (here with a trailing blank, which counts) ends with its message; Cancel ends
// the program without any.
TEST_F(DiscTest, ThePasswordBoxDecidesHowAnEncryptedCatalogueStarts) {
  WriteFile("disc.dat", catalogue::EncryptCatalogue(kCatalogue, "open sesame"));
  struct Row {
    const wchar_t* typed;
    int button;
    const wchar_t* failure;  // the message of a failed start, or nullptr
    bool opens;
  } rows[] = {
      {L"open sesame", IDC_INPUT_OK, nullptr, true},
      {L"open sesame ", IDC_INPUT_OK, L"Password not valid!", false},
      {L"open sesame", IDC_INPUT_CANCEL, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.typed) + (row.button == IDC_INPUT_OK ? " OK" : " Cancel"));
    Process* p = StartSetup();
    ASSERT_NE(p, nullptr);
    HWND box = WaitForWindow(*p, L"TInputBox", L"Enter password", 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(Control(box, IDC_INPUT_PROMPT)), L"Enter password for decryption:");
    HWND edit = Control(box, IDC_INPUT_EDIT);
    EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD) << "the password is typed masked";
    SetEditText(edit, row.typed);
    Click(Control(box, row.button));
    if (row.failure) {
      EXPECT_EQ(ExpectFailure(), row.failure);
    } else if (!row.opens) {
      const RunToEnd run = WatchUntilExit(*p, 15000);
      EXPECT_TRUE(run.ended);
      EXPECT_FALSE(run.shown.count(L"#32770")) << "a message box showed";
      EXPECT_FALSE(run.shown.count(kMainWindowClass)) << "the main window showed";
    } else {
      HWND main = WaitForWindow(*p, kMainWindowClass, nullptr, 30000);
      ASSERT_NE(main, nullptr);
      // The window exists while the catalogue is still being read: its caption comes at the
      // end.
      EXPECT_TRUE(WaitUntil([&] { return Text(main) == L"Setup - My Disc"; }, 15000))
          << U8(Text(main));
      ExpectTree(
          *p, main,
          {{L"Games", 0}, {L"Board", 1}, {L"Chess", 2}, {L"Cards & Dice", 1}, {L"Readme", 0}});
    }
  }
}

TEST_F(DiscTest, FailedStartsEndWithTheirMessage) {
  // In this order: a catalogue named on the command line stands in for a missing one only
  // while no other catalogue is on the disc.
  const struct {
    const char* emptyFile;  // written (empty) before the start, or nullptr
    const wchar_t* args;
    const wchar_t* message;
  } rows[] = {
      {nullptr, L"nothere.xml", L"Unable to open nothere.xml!"},
      {"install.xml", L"", L"Input file empty!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(U8(row.message));
    if (row.emptyFile) WriteFile(row.emptyFile, "");
    ASSERT_NE(StartSetup(row.args), nullptr);
    EXPECT_EQ(ExpectFailure(), row.message);
  }
}

TEST_F(DiscTest, IconsFromFilesAppearInTheTree) {
  WriteFile("icons\\red.ico", MakeIconFile(RGB(255, 0, 0)));
  WriteFile("icons\\blue.ico", MakeIconFile(RGB(0, 0, 255)));
  WriteFile("install.xml",
            "<ICONS><NAME>icons/red.ico</NAME>\r\n<NAME>icons/missing.ico</NAME>\r\n"
            "<NAME>icons\\blue.ico</NAME>\r\n</ICONS>\r\n"
            "<CATEGORY>\r\n<NAME>Cat</NAME>\r\n<ICON>0</ICON>\r\n<ICONEX>1</ICONEX>\r\n"
            "<PROGRAM>\r\n<NAME>Prog</NAME>\r\n<ICON>1</ICON>\r\n</PROGRAM>\r\n");
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  EXPECT_NE(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree)[0].selected; }, 5000));
  // The first activation gives node 0 its expanded icon.
  EXPECT_EQ(ReadTree(*setup_, tree)[0].image, 1);
  // Collapsing and expanding by keyboard, as a user does, switch between the entry's icons;
  // opening the category shows the program with its own icon.
  PostMessageW(tree, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree)[0].expanded; }, 5000));
  std::vector<TreeItem> items = ReadTree(*setup_, tree);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].image, 1);
  EXPECT_EQ(items[1].image, 1);
  EXPECT_EQ(items[1].selectedImage, 1);
  PostMessageW(tree, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree)[0].image == 0; }, 5000));
  EXPECT_FALSE(ReadTree(*setup_, tree)[0].expanded);
}

TEST_F(DiscTest, ResourceArchiveSuppliesIconsAndLibraries) {
  CopyFixture("gui/resource.zip", "res.zip");
  // Plain files of the same names must not be used while a resource archive is configured.
  WriteFile("icons\\green.ico", "not an icon");
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring library = std::wstring(temp) + L"UNACEV2.DLL";
  DeleteFileW(library.c_str());
  WriteFile("install.xml",
            "<RESOURCEFILE>res.zip</RESOURCEFILE>\r\n<RESOURCEPWD>secret</RESOURCEPWD>\r\n"
            "<ICONS><NAME>icons/green.ico</NAME>\r\n<NAME>icons/absent.ico</NAME>\r\n"
            "<NAME>icons/yellow.ico</NAME>\r\n</ICONS>\r\n"
            "<PROGRAM>\r\n<NAME>First</NAME>\r\n</PROGRAM>\r\n"
            "<PROGRAM>\r\n<NAME>Prog</NAME>\r\n<ICON>1</ICON>\r\n</PROGRAM>\r\n");
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  EXPECT_NE(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0);
  std::vector<TreeItem> items = ReadTree(*setup_, tree);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].image, 1);
  // The library member was unpacked into the temporary folder; it goes when Setup ends.
  EXPECT_TRUE(WaitUntil(
      [&] { return GetFileAttributesW(library.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000));
  Click(Control(main, IDC_EXIT));
  EXPECT_TRUE(setup_->WaitExit(15000));
  EXPECT_EQ(GetFileAttributesW(library.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DiscTest, WithoutIconsTheTreeHasNoImageList) {
  WriteFile("install.xml",
            "<ICONS><NAME>none.ico</NAME>\r\n</ICONS>\r\n<PROGRAM>\r\n<NAME>P</NAME>\r\n");
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(SendMessageW(Control(main, IDC_TREE), TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0);
}

TEST_F(DiscTest, FirstActivationSelectsTheFirstNodeAndRunsTheStartupScriptOnce) {
  WriteFile("install.xml",
            "<CATEGORY>\r\n<NAME>Games</NAME>\r\n<PROGRAM>\r\n<NAME>Chess</NAME>\r\n"
            "<STARTUPSCRIPT>show message: \"Welcome\"</STARTUPSCRIPT>\r\n"
            "<EXITSCRIPT>show message: \"Goodbye\"</EXITSCRIPT>\r\n</PROGRAM>\r\n");
  ASSERT_NE(StartSetup(), nullptr);
  Process& p = *setup_;
  auto hello = WaitForMessageBox(p, 30000);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->text, L"Welcome");
  HWND main = FindWindowOf(p.pid(), L"TfrmMain");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(Visible(main)) << "the window is shown before the script runs";
  Answer(*hello);
  ASSERT_TRUE(WaitUntil([&] { return FindWindowOf(p.pid(), L"#32770") == nullptr; }, 10000));

  // Only the top level is made at start: the category's program comes when it is opened.
  std::vector<TreeItem> items = ReadTree(p, Control(main, IDC_TREE));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].selected);
  EXPECT_FALSE(items[0].expanded);

  // Later activations run nothing. Whatever one would start is posted before the close request
  // below, so the next box would be the start-up script's.
  for (int i = 0; i < 3; ++i) {
    DWORD_PTR r = 0;
    EXPECT_TRUE(SendMessageTimeoutW(main, WM_ACTIVATE, WA_INACTIVE, 0, SMTO_NORMAL, 10000, &r));
    EXPECT_TRUE(SendMessageTimeoutW(main, WM_ACTIVATE, WA_ACTIVE, 0, SMTO_NORMAL, 10000, &r));
  }

  // A close request runs the exit script, then the program ends.
  Close(main);
  auto bye = WaitForMessageBox(p, 30000);
  ASSERT_TRUE(bye.has_value());
  EXPECT_EQ(bye->text, L"Goodbye") << "a later activation ran the start-up script again";
  Answer(*bye);
  EXPECT_TRUE(p.WaitExit(15000));
}

}  // namespace
}  // namespace qm::gui
