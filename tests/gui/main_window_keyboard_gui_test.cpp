// The main window with the keyboard, driven under Wine with typed keys: Tab and Shift+Tab
// through the controls, the Alt shortcuts, the search dialog's Escape and double click, the
// focus coming back to the tree, and the tree's selection while it has no focus.
#include "disc_fixture.h"

#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

// Twelve programs, so the Search button shows; the first has a More file, two screenshots and
// a program file, so every button is there when it is selected at start.
std::string Catalogue() {
  std::string text =
      "<PROGRAM>\r\n<NAME>Atlas</NAME>\r\n<PGMNAME>atlas.zip</PGMNAME>\r\n"
      "<MORE>atlas.txt</MORE>\r\n<DESCR>Maps of the world</DESCR>\r\n<NOTE>Big</NOTE>\r\n"
      "<SCREENSHOTS>\r\n<FILENAME>red.bmp</FILENAME>\r\n<FILENAME>red.bmp</FILENAME>\r\n"
      "</SCREENSHOTS>\r\n</PROGRAM>\r\n";
  for (int i = 1; i <= 11; ++i)
    text += "<PROGRAM>\r\n<NAME>P" + std::to_string(i) + "</NAME>\r\n</PROGRAM>\r\n";
  return text;
}

class KeyboardTest : public DiscTest {
 protected:
  // Starts Setup, waits until start-up has selected the first node, and brings the window to
  // the front so that typed keys reach it.
  HWND Start() {
    WriteFile("More/red.bmp", ReadFixture("gui/red.bmp"));
    WriteFile("install.xml", Catalogue());
    main_ = StartMain();
    if (!main_) return nullptr;
    tree_ = Control(main_, IDC_TREE);
    EXPECT_TRUE(WaitUntil(
        [&] {
          std::vector<TreeItem> items = ReadTree(*setup_, tree_);
          return items.size() == 12 && items[0].selected;
        },
        15000));
    EXPECT_TRUE(BringToFront(main_)) << "the main window cannot be brought to the front";
    return main_;
  }

  // Types the keys and waits until the focus is on `want`; false when it never gets there.
  bool KeysMoveFocusTo(std::initializer_list<WORD> keys, HWND want) {
    PressKeys(keys);
    return WaitUntil([&] { return FocusOf(main_) == want; }, 5000);
  }

  std::wstring FocusName() {
    HWND f = FocusOf(main_);
    return f ? ClassOf(f) + L" " + std::to_wstring(GetDlgCtrlID(f)) + L" " + Text(f) : L"none";
  }

  HWND main_ = nullptr, tree_ = nullptr;
};

TEST_F(KeyboardTest, TabAndShiftTabVisitTheControlsInTheirOrder) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(main_) == tree_; }, 5000)) << U8(FocusName());
  const int order[] = {IDC_MORE,   IDC_PREV_SS, IDC_NEXT_SS, IDC_MEMO_DESCR, IDC_MEMO_NOTE,
                       IDC_SEARCH, IDC_EXIT,    IDC_INSTALL, IDC_TREE};
  for (int id : order)
    EXPECT_TRUE(KeysMoveFocusTo({VK_TAB}, Control(main_, id)))
        << "Tab to " << id << "; the focus is on " << U8(FocusName());
  for (int i = static_cast<int>(std::size(order)) - 2; i >= -1; --i) {
    const int id = i < 0 ? IDC_TREE : order[i];
    EXPECT_TRUE(KeysMoveFocusTo({VK_SHIFT, VK_TAB}, Control(main_, id)))
        << "Shift+Tab to " << id << "; the focus is on " << U8(FocusName());
  }
  // The focus is drawn: the window does not hide focus rectangles or shortcut underlines.
  const LRESULT hidden = SendMessageW(Control(main_, IDC_EXIT), WM_QUERYUISTATE, 0, 0);
  EXPECT_EQ(hidden & (UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  // Enter on a focused button presses it: Exit ends the program.
  ASSERT_TRUE(KeysMoveFocusTo({VK_SHIFT, VK_TAB}, Control(main_, IDC_INSTALL)));
  ASSERT_TRUE(KeysMoveFocusTo({VK_SHIFT, VK_TAB}, Control(main_, IDC_EXIT)));
  PressKeys({VK_RETURN});
  EXPECT_TRUE(setup_->WaitExit(15000));
}

TEST_F(KeyboardTest, AltSOpensTheSearchAndTheFocusComesBackToTheTree) {
  ASSERT_NE(Start(), nullptr);
  PressKeys({VK_MENU, 'S'});
  HWND dialog = WaitForSearchDialog();
  ASSERT_NE(dialog, nullptr) << "Alt+S did not open the search";
  HWND edit = Control(dialog, IDC_SEARCH_TEXT);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dialog) == edit; }, 5000));

  // Escape closes the dialog; the tree has the focus and the arrow keys move in it.
  PressKeys({VK_ESCAPE});
  EXPECT_TRUE(WaitUntil([&] { return !Visible(dialog) && Enabled(main_); }, 5000))
      << "Escape did not close the dialog";
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(main_) == tree_; }, 5000)) << U8(FocusName());
  PressKeys({VK_DOWN});
  EXPECT_TRUE(WaitUntil([&] { return SelectedNode(tree_) == 1; }, 5000));

  // A double click on a result selects it and closes the dialog.
  PressKeys({VK_MENU, 'S'});
  ASSERT_EQ(WaitForSearchDialog(), dialog);
  SetEditText(edit, L"p1");
  PressButton(Control(dialog, IDC_SEARCH_GO));
  HWND list = Control(dialog, IDC_SEARCH_RESULTS);
  ASSERT_EQ(ListBoxLines(list), (std::vector<std::wstring>{L"P1", L"P10", L"P11"}));
  const auto height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  const LPARAM at = MAKELPARAM(10, height * 2 + height / 2);  // the third line
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
  PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(WaitUntil([&] { return !Visible(dialog) && Enabled(main_); }, 5000))
      << "a double click did not close the dialog";
  EXPECT_EQ(SelectedNode(tree_), 11);
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(main_) == tree_; }, 5000)) << U8(FocusName());
  PressKeys({VK_UP});
  EXPECT_TRUE(WaitUntil([&] { return SelectedNode(tree_) == 10; }, 5000));
}

// The selected node stays marked while another control has the focus.
TEST_F(KeyboardTest, TheTreeShowsItsSelectionWithoutTheFocus) {
  ASSERT_NE(Start(), nullptr);
  std::vector<HTREEITEM> items = TreeHandles(tree_);
  ASSERT_EQ(items.size(), 12u);
  // A point on the label of an item, right of its text where no letter is drawn.
  auto labelColour = [&](HTREEITEM item) {
    RECT rc = TreeItemRect(*setup_, tree_, item, true);
    return ScreenPixel(tree_, rc.right - 2, (rc.top + rc.bottom) / 2);
  };
  // What is on screen follows the painting a little later, so each look waits for its colour.
  const auto bk = static_cast<COLORREF>(SendMessageW(tree_, TVM_GETBKCOLOR, 0, 0));
  const COLORREF background = bk == CLR_NONE ? GetSysColor(COLOR_WINDOW) : bk;
  EXPECT_TRUE(WaitUntil([&] { return labelColour(items[1]) == background; }, 5000))
      << "an unselected label is not on the tree's background";
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(main_) == tree_; }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return labelColour(items[0]) != background; }, 5000))
      << "selection not shown with the focus";
  const COLORREF focused = labelColour(items[0]);
  ASSERT_TRUE(KeysMoveFocusTo({VK_TAB}, Control(main_, IDC_MORE)));
  // The tree repaints the selection once it has lost the focus; where the system draws it as
  // with the focus, nothing changes and the look below comes after the time given.
  WaitUntil([&] { return labelColour(items[0]) != focused; }, 5000);
  EXPECT_NE(labelColour(items[0]), background) << "selection not shown without the focus";
}

}  // namespace
}  // namespace qm::gui
