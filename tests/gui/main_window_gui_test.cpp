// The main window's details of the selected entry, driven under Wine.

#include "disc_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

const char kCatalogue[] =
    "<MESSAGE1>Pick a program</MESSAGE1>\r\n"
    "<SHOWCDNO>NO</SHOWCDNO>\r\n<SHOWCUSTOM2>YES</SHOWCUSTOM2>\r\n"
    "<CATEGORY>\r\n<NAME>Games</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Runner</NAME>\r\n<PGMNAME>run.exe</PGMNAME>\r\n"
    "<GOBUTTON>Run</GOBUTTON>\r\n<SIZE>1200</SIZE>\r\n<CUSTOM2>Puzzle</CUSTOM2>\r\n"
    "<MORE>docs/run.nfo</MORE>\r\n<DESCR>Runs fast.</DESCR>\r\n<NOTE>Needs a mouse.</NOTE>\r\n"
    "<SCREENSHOTS>\r\n<FILENAME>1.jpg</FILENAME>\r\n<FILENAME>2.jpg</FILENAME>\r\n"
    "<FILENAME>3.jpg</FILENAME>\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Lower</NAME>\r\n<PGMNAME>low.zip</PGMNAME>\r\n"
    "<GOBUTTON>play</GOBUTTON>\r\n<SIZE>12a</SIZE>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Dash</NAME>\r\n<PGMNAME>-</PGMNAME>\r\n<SIZE>2097152</SIZE>\r\n"
    "</PROGRAM>\r\n</CATEGORY>\r\n";

TEST_F(DiscTest, SelectingNodesShowsTheirDetails) {
  WriteFile("install.xml", kCatalogue);
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  ASSERT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree).size() == 4; }, 10000));
  std::vector<HTREEITEM> items = TreeHandles(tree);
  HWND install = Control(main, IDC_INSTALL);
  HWND quickInfo = Control(main, IDC_PANEL_QUICKINFO);

  SelectTreeItem(tree, items[1]);  // Runner
  EXPECT_TRUE(Visible(quickInfo));
  EXPECT_EQ(Text(Control(main, IDC_QI_TEXT)), L"Size\r\nCustom2");
  EXPECT_EQ(Text(Control(main, IDC_QUICKINFO)), L"1 MB\r\nPuzzle");
  EXPECT_EQ(Text(install), L"&Run");
  EXPECT_TRUE(Enabled(install));
  EXPECT_TRUE(Visible(Control(main, IDC_MORE)));
  EXPECT_TRUE(Visible(Control(main, IDC_NEXT_SS)));
  EXPECT_EQ(Text(Control(main, IDC_SCREENSHOT_COUNTER)), L"1 of 3");
  EXPECT_EQ(Text(Control(main, IDC_MEMO_DESCR)), L"Runs fast.");
  EXPECT_EQ(Text(Control(main, IDC_MEMO_NOTE)), L"Needs a mouse.");
  EXPECT_EQ(Text(Control(main, IDC_PANEL_NOSCREENSHOT)), L"No Screen Shot");

  SelectTreeItem(tree, items[2]);  // "play" in lower case keeps the caption
  EXPECT_EQ(Text(install), L"&Run");
  EXPECT_EQ(Text(Control(main, IDC_QUICKINFO)), L"Unknown size!\r\n");
  EXPECT_FALSE(Visible(Control(main, IDC_MORE)));
  EXPECT_FALSE(Visible(Control(main, IDC_NEXT_SS)));

  SelectTreeItem(tree, items[3]);  // no program file: a disabled Install button
  EXPECT_EQ(Text(install), L"&Install");
  EXPECT_FALSE(Enabled(install));
  EXPECT_EQ(Text(Control(main, IDC_QUICKINFO)), L"2.0 GB\r\n");

  SelectTreeItem(tree, items[0]);  // a category shows the message panel
  EXPECT_FALSE(Visible(quickInfo));
  EXPECT_TRUE(Visible(Control(main, IDC_PANEL_MESSAGE)));
  EXPECT_EQ(Text(install), L"&Install");
  EXPECT_FALSE(Enabled(install));
}

}  // namespace
}  // namespace qm::gui
