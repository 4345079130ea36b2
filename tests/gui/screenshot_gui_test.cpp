// Screenshots and the More button of the main window, driven under Wine.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "disc_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

// True when two colours differ by at most `tolerance` in every channel (JPEG and stretching
// shift colours a little).
bool Near(COLORREF a, COLORREF b, int tolerance = 24) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::string Hex(COLORREF c) {
  char buf[16];
  snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

class ScreenshotTest : public DiscTest {
 protected:
  HWND Open(const std::string& catalogue, size_t nodes) {
    WriteFile("install.xml", catalogue);
    main_ = StartMain();
    if (!main_) return nullptr;
    tree_ = Control(main_, IDC_TREE);
    EXPECT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree_).size() == nodes; }, 10000));
    items_ = TreeHandles(tree_);
    picture_ = Control(main_, IDC_IMAGE_PICTURE);
    return main_;
  }
  void TearDown() override {
    setup_.reset();
    // The file types the test gave to the probe go back to what they were.
    for (const Association& a : saved_) {
      if (a.had) {
        RegSetValueW(HKEY_LOCAL_MACHINE, a.key.c_str(), REG_SZ, a.type.c_str(), 0);
      } else {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, a.key.c_str());
      }
    }
    if (!viewerKey_.empty()) RegDeleteTreeW(HKEY_LOCAL_MACHINE, viewerKey_.c_str());
    DiscTest::TearDown();
  }

  // Registers `command` as the program that opens files of the extensions, for this test.
  void OpenWith(const std::wstring& command, std::initializer_list<const wchar_t*> extensions) {
    const std::wstring prog = L"QuillmarshTest.Picture";
    viewerKey_ = L"Software\\Classes\\" + prog;
    ASSERT_EQ(RegSetValueW(HKEY_LOCAL_MACHINE, (viewerKey_ + L"\\shell\\open\\command").c_str(),
                           REG_SZ, command.c_str(), 0),
              0);
    for (const wchar_t* ext : extensions) {
      Association a{std::wstring(L"Software\\Classes\\") + ext, std::wstring(260, L'\0')};
      LONG size = static_cast<LONG>(a.type.size() * sizeof(wchar_t));
      a.had = RegQueryValueW(HKEY_LOCAL_MACHINE, a.key.c_str(), a.type.data(), &size) == 0;
      a.type.resize(a.had ? wcslen(a.type.c_str()) : 0);
      saved_.push_back(a);
      ASSERT_EQ(RegSetValueW(HKEY_LOCAL_MACHINE, a.key.c_str(), REG_SZ, prog.c_str(), 0), 0);
    }
  }

  // Waits until the picture shows these colours at a quarter and three quarters of its width
  // (what is on screen follows the painting a little later).
  void ExpectColours(COLORREF left, COLORREF right, const char* what) {
    RECT rc;
    GetClientRect(picture_, &rc);
    COLORREF l = 0, r = 0;
    WaitUntil(
        [&] {
          l = ScreenPixel(picture_, rc.right / 4, rc.bottom / 2);
          r = ScreenPixel(picture_, rc.right * 3 / 4, rc.bottom / 2);
          return Near(l, left) && Near(r, right);
        },
        5000);
    EXPECT_TRUE(Near(l, left)) << what << ": left half is " << Hex(l) << ", not " << Hex(left);
    EXPECT_TRUE(Near(r, right)) << what << ": right half is " << Hex(r) << ", not " << Hex(right);
  }
  std::wstring Counter() { return Text(Control(main_, IDC_SCREENSHOT_COUNTER)); }
  void Step(int id) {
    SendMessageW(main_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(main_, id)));
  }

  HWND main_ = nullptr, tree_ = nullptr, picture_ = nullptr;
  std::vector<HTREEITEM> items_;

 private:
  struct Association {
    std::wstring key, type;
    bool had = false;
  };
  std::vector<Association> saved_;
  std::wstring viewerKey_;
};

const COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 160, 0),
               kYellow = RGB(255, 255, 0), kWhite = RGB(255, 255, 255), kMagenta = RGB(255, 0, 255);

TEST_F(ScreenshotTest, StepsThroughTheMoreFolderWithoutWrapping) {
  WriteFile("More/red.bmp", ReadFixture("gui/red.bmp"));
  WriteFile("More/green.png", ReadFixture("gui/green.png"));
  WriteFile("More/yellow.gif", ReadFixture("gui/yellow.gif"));
  WriteFile("More/blue.jpeg", ReadFixture("gui/blue.jpg"));
  WriteFile("More/a.gi", ReadFixture("gui/yellow.gif"));
  ASSERT_TRUE(
      Open("<PROGRAM>\r\n<NAME>Three</NAME>\r\n<SCREENSHOTS>\r\n"
           "<FILENAME>red.bmp</FILENAME>\r\n<FILENAME>green.png</FILENAME>\r\n"
           "<FILENAME>yellow.gif</FILENAME>\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n"
           "<CATEGORY>\r\n<NAME>One</NAME>\r\n<PICTURE>blue.jpeg</PICTURE>\r\n</CATEGORY>\r\n"
           "<PROGRAM>\r\n<NAME>Short</NAME>\r\n<SCREENSHOTS>\r\n<FILENAME>a.gi</FILENAME>\r\n"
           "</SCREENSHOTS>\r\n</PROGRAM>\r\n",
           3));
  HWND panel = Control(main_, IDC_PANEL_NOSCREENSHOT);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);

  SelectTreeItem(tree_, items_[0]);
  EXPECT_EQ(Counter(), L"1 of 3");
  EXPECT_TRUE(Visible(picture_));
  EXPECT_EQ(Text(panel), L"");
  ExpectColours(kRed, kRed, "red.bmp");

  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"2 of 3");
  // A PNG is shown opaque: its transparent half comes out white.
  ExpectColours(kWhite, kGreen, "green.png");
  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"3 of 3");
  // A GIF keeps its transparency: the panel shows through.
  ExpectColours(face, kYellow, "yellow.gif");
  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"3 of 3");
  ExpectColours(face, kYellow, "after the last");

  Step(IDC_PREV_SS);
  EXPECT_EQ(Counter(), L"2 of 3");
  Step(IDC_PREV_SS);
  Step(IDC_PREV_SS);
  EXPECT_EQ(Counter(), L"1 of 3");
  ExpectColours(kRed, kRed, "back at the first");

  // One screenshot: no buttons or counter; ".jpeg" files show from the folder.
  SelectTreeItem(tree_, items_[1]);
  EXPECT_FALSE(Visible(Control(main_, IDC_NEXT_SS)));
  EXPECT_FALSE(Visible(Control(main_, IDC_SCREENSHOT_COUNTER)));
  ExpectColours(kBlue, kBlue, "blue.jpeg");

  // A name of four characters is never loaded.
  SelectTreeItem(tree_, items_[2]);
  EXPECT_FALSE(Visible(picture_));
  EXPECT_EQ(Text(panel), L"No Screen Shot");
}

TEST_F(ScreenshotTest, PicturesFromTheResourceArchive) {
  CopyFixture("gui/shots.zip", "shots.zip");
  WriteFile("More/inzip.jpeg", ReadFixture("gui/blue.jpg"));
  ASSERT_TRUE(
      Open("<RESOURCEFILE>shots.zip</RESOURCEFILE>\r\n<RESOURCEPWD>secret</RESOURCEPWD>\r\n"
           "<PROGRAM>\r\n<NAME>Packed</NAME>\r\n<SCREENSHOTS>\r\n"
           "<FILENAME>inzip.png</FILENAME>\r\n<FILENAME>inzip.jpeg</FILENAME>\r\n"
           "<FILENAME>gone.png</FILENAME>\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n",
           1));
  HWND panel = Control(main_, IDC_PANEL_NOSCREENSHOT);
  SelectTreeItem(tree_, items_[0]);
  EXPECT_EQ(Text(panel), L"");
  ExpectColours(kMagenta, kMagenta, "inzip.png from the archive");
  // ".jpeg" is not read from the archive; the file of that name in the More folder shows.
  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"2 of 3");
  ExpectColours(kBlue, kBlue, "inzip.jpeg from the folder");
  // Missing everywhere and nothing after it: the counter and the picture stay as they are.
  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"2 of 3");
  EXPECT_TRUE(Visible(picture_));
  ExpectColours(kBlue, kBlue, "gone.png");
}

// Stepping passes over pictures that are missing or cannot be decoded, in both directions, and
// the counter names the picture that shows.
TEST_F(ScreenshotTest, SteppingPassesOverPicturesThatCannotShow) {
  WriteFile("More/red.bmp", ReadFixture("gui/red.bmp"));
  WriteFile("More/broken.png", "not a picture");
  WriteFile("More/yellow.gif", ReadFixture("gui/yellow.gif"));
  ASSERT_TRUE(
      Open("<PROGRAM>\r\n<NAME>Five</NAME>\r\n<SCREENSHOTS>\r\n"
           "<FILENAME>missing.bmp</FILENAME>\r\n<FILENAME>red.bmp</FILENAME>\r\n"
           "<FILENAME>gone.jpg</FILENAME>\r\n<FILENAME>broken.png</FILENAME>\r\n"
           "<FILENAME>yellow.gif</FILENAME>\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n",
           1));
  HWND panel = Control(main_, IDC_PANEL_NOSCREENSHOT);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  SelectTreeItem(tree_, items_[0]);
  // The first picture is missing: no picture, and the counter says so.
  EXPECT_EQ(Counter(), L"1 of 5");
  EXPECT_FALSE(Visible(picture_));
  EXPECT_EQ(Text(panel), L"No Screen Shot");

  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"2 of 5");
  EXPECT_TRUE(Visible(picture_));
  EXPECT_EQ(Text(panel), L"");
  ExpectColours(kRed, kRed, "red.bmp");
  Step(IDC_NEXT_SS);
  EXPECT_EQ(Counter(), L"5 of 5");
  ExpectColours(face, kYellow, "yellow.gif after a missing and a broken picture");
  Step(IDC_PREV_SS);
  EXPECT_EQ(Counter(), L"2 of 5");
  ExpectColours(kRed, kRed, "back over both");
  Step(IDC_PREV_SS);
  EXPECT_EQ(Counter(), L"2 of 5") << "nothing before it can show";
  ExpectColours(kRed, kRed, "still red.bmp");
}

TEST_F(ScreenshotTest, ScreenshotsSwitchedOff) {
  WriteFile("More/red.bmp", ReadFixture("gui/red.bmp"));
  ASSERT_TRUE(
      Open("<SHOWSCREENSHOTS>NO</SHOWSCREENSHOTS>\r\n<PROGRAM>\r\n<NAME>Two</NAME>\r\n"
           "<SCREENSHOTS>\r\n<FILENAME>red.bmp</FILENAME>\r\n<FILENAME>red.bmp</FILENAME>"
           "\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n",
           1));
  SelectTreeItem(tree_, items_[0]);
  EXPECT_FALSE(Visible(picture_));
  EXPECT_FALSE(Visible(Control(main_, IDC_NEXT_SS)));
  EXPECT_FALSE(Visible(Control(main_, IDC_PREV_SS)));
  EXPECT_FALSE(Visible(Control(main_, IDC_SCREENSHOT_COUNTER)));
  EXPECT_EQ(Text(Control(main_, IDC_PANEL_NOSCREENSHOT)), L"No Screen Shot");
}

// The More button starts the file from its folder under the program folder.
TEST_F(ScreenshotTest, MoreStartsTheFileInItsFolder) {
  InstallProbe("More/docs/tool.exe");
  ASSERT_TRUE(
      Open("<PROGRAM>\r\n<NAME>Doc</NAME>\r\n<MORE>docs\\tool.exe</MORE>\r\n</PROGRAM>\r\n", 1));
  SelectTreeItem(tree_, items_[0]);
  HWND more = Control(main_, IDC_MORE);
  ASSERT_TRUE(Visible(more));
  Click(more);
  auto [cwd, commandLine] = ProbeRecord();
  ASSERT_FALSE(cwd.empty()) << "the More file was not started";
  EXPECT_EQ(Lower(cwd), Lower(U8(disc_) + "\\More\\docs"));
  EXPECT_NE(commandLine.find("tool.exe"), std::string::npos) << commandLine;
}

// A click on the shown picture opens it with the program registered for its type: a file in
// the More folder, a member of the resource archive from the temporary folder.
TEST_F(ScreenshotTest, ClickOnThePictureOpensIt) {
  WriteFile("More/red.bmp", ReadFixture("gui/red.bmp"));
  CopyFixture("gui/shots.zip", "shots.zip");
  InstallProbe("viewer.exe");
  ASSERT_NO_FATAL_FAILURE(OpenWith(L"\"" + disc_ + L"\\viewer.exe\" \"%1\"", {L".bmp", L".png"}));

  ASSERT_TRUE(
      Open("<RESOURCEFILE>shots.zip</RESOURCEFILE>\r\n<RESOURCEPWD>secret</RESOURCEPWD>\r\n"
           "<PROGRAM>\r\n<NAME>Pic</NAME>\r\n<SCREENSHOTS>\r\n<FILENAME>red.bmp</FILENAME>\r\n"
           "</SCREENSHOTS>\r\n</PROGRAM>\r\n"
           "<PROGRAM>\r\n<NAME>Packed</NAME>\r\n<SCREENSHOTS>\r\n<FILENAME>inzip.png</FILENAME>"
           "\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n",
           2));
  auto clickPicture = [&] {
    EXPECT_TRUE(Visible(picture_));
    PostMessageW(picture_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(picture_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    return ProbeRecord();
  };
  SelectTreeItem(tree_, items_[0]);
  auto [cwd, commandLine] = clickPicture();
  EXPECT_EQ(Lower(cwd), Lower(U8(disc_) + "\\More")) << commandLine;
  EXPECT_NE(Lower(commandLine).find("red.bmp"), std::string::npos) << commandLine;

  DeleteFileW(probeOut_.c_str());
  SelectTreeItem(tree_, items_[1]);
  auto [tempCwd, tempCommandLine] = clickPicture();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  EXPECT_EQ(Lower(tempCwd), Lower(U8(temp) + "More")) << tempCommandLine;
  EXPECT_NE(Lower(tempCommandLine).find("inzip.png"), std::string::npos) << tempCommandLine;
}

// From the resource archive, an ".nfo" file is put into the temporary folder under its More
// path and opened in Notepad; it is gone when Setup ends.
TEST_F(ScreenshotTest, MoreFromTheResourceArchiveOpensNotepad) {
  CopyFixture("gui/shots.zip", "shots.zip");
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring extracted = std::wstring(temp) + L"More\\readme.nfo";
  DeleteFileW(extracted.c_str());
  ASSERT_TRUE(
      Open("<RESOURCEFILE>shots.zip</RESOURCEFILE>\r\n<RESOURCEPWD>secret</RESOURCEPWD>\r\n"
           "<PROGRAM>\r\n<NAME>Info</NAME>\r\n<MORE>readme.nfo</MORE>\r\n</PROGRAM>\r\n",
           1));
  SelectTreeItem(tree_, items_[0]);
  Click(Control(main_, IDC_MORE));
  HWND notepad = nullptr;
  EXPECT_TRUE(WaitUntil(
      [&] {
        notepad = FindWindowW(L"Notepad", nullptr);
        return notepad && Text(notepad).find(L"readme") != std::wstring::npos;
      },
      20000))
      << "Notepad did not open readme.nfo";
  EXPECT_NE(GetFileAttributesW(extracted.c_str()), INVALID_FILE_ATTRIBUTES);
  if (notepad) {
    DWORD pid = 0;
    GetWindowThreadProcessId(notepad, &pid);
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
      TerminateProcess(h, 0);
      CloseHandle(h);
    }
  }
  Close(main_);
  ASSERT_TRUE(setup_->WaitExit(15000));
  EXPECT_EQ(GetFileAttributesW(extracted.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace qm::gui
