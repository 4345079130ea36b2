// The search dialog of the main window, driven under Wine: matching titles, descriptions and
// notes, results replacing earlier ones, selecting a result in the main tree, the catalogue's
// captions and the state the dialog keeps between openings.
#include <map>

#include "disc_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;
using Lines = std::vector<std::wstring>;

// Twelve nodes (so the Search button shows), nested categories, a word only in a note
// ("plotter"), one across the end of a description and the start of a note ("budget"), and an
// accented title. UTF-8 with a byte-order mark.
const char kCatalogue[] =
    "\xEF\xBB\xBF"
    "<CATEGORY>\r\n<NAME>Office</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Word Viewer</NAME>\r\n<DESCR>Opens documents</DESCR>\r\n"
    "<NOTE>Prints them</NOTE>\r\n</PROGRAM>\r\n"
    "<CATEGORY>\r\n<NAME>Spreadsheets</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Calc</NAME>\r\n<DESCR>Adds up the budg</DESCR>\r\n"
    "<NOTE>et of every month</NOTE>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Graph</NAME>\r\n<DESCR>Draws charts</DESCR>\r\n"
    "<NOTE>Needs a plotter</NOTE>\r\n</PROGRAM>\r\n"
    "</CATEGORY>\r\n</CATEGORY>\r\n"
    "<CATEGORY>\r\n<NAME>Games</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Chess</NAME>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Soleil "
    "d'\xC3\xA9t\xC3\xA9</NAME>\r\n<DESCR>Summer</DESCR>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Cards</NAME>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Dice</NAME>\r\n</PROGRAM>\r\n"
    "</CATEGORY>\r\n"
    "<PROGRAM>\r\n<NAME>Readme</NAME>\r\n</PROGRAM>\r\n"
    "<PROGRAM>\r\n<NAME>Notepad</NAME>\r\n</PROGRAM>\r\n";

const wchar_t kSummer[] = L"Soleil d'\u00E9t\u00E9";

class SearchDialogTest : public DiscTest {
 protected:
  // Starts Setup and waits until its first activation has selected node 0.
  HWND StartAndSettle(const std::string& catalogue) {
    WriteFile("install.xml", catalogue);
    HWND main = StartMain();
    if (!main) return nullptr;
    HWND tree = Control(main, IDC_TREE);
    bool settled = WaitUntil(
        [&] {
          std::vector<TreeItem> items = ReadTree(*setup_, tree);
          return !items.empty() && items[0].selected;
        },
        15000);
    EXPECT_TRUE(settled) << "the first node was never selected";
    return main;
  }

  // Types `text` and presses the dialog's Search button.
  Lines Search(HWND dialog, const std::wstring& text) {
    SetEditText(Control(dialog, IDC_SEARCH_TEXT), text);
    PressButton(Control(dialog, IDC_SEARCH_GO));
    return ListBoxLines(Control(dialog, IDC_SEARCH_RESULTS));
  }
};

TEST_F(SearchDialogTest, FindsTitlesDescriptionsAndNotes) {
  HWND main = StartAndSettle(kCatalogue);
  ASSERT_NE(main, nullptr);
  HWND dialog = OpenSearch(main);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(dialog), L"Search");
  EXPECT_FALSE(Enabled(main)) << "the dialog is modal";
  HWND titlesOnly = Control(dialog, IDC_TITLES_ONLY);
  EXPECT_EQ(Text(titlesOnly), L"Search titles only");
  EXPECT_TRUE(Checked(titlesOnly));
  EXPECT_EQ(Text(Control(dialog, IDC_SEARCH_GO)), L"&Search");
  RECT client;
  GetClientRect(dialog, &client);
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(client.right, MulDiv(331, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(148, dpi, 96));

  EXPECT_EQ(Search(dialog, L"WORD"), Lines{L"Word Viewer"});
  // A word only in a note is no title.
  EXPECT_EQ(Search(dialog, L"plotter"), Lines{});
  // Enter in the edit field searches as the button does.
  SetChecked(titlesOnly, false);
  HWND edit = Control(dialog, IDC_SEARCH_TEXT);
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  HWND list = Control(dialog, IDC_SEARCH_RESULTS);
  EXPECT_TRUE(WaitUntil([&] { return ListBoxLines(list) == Lines{L"Graph"}; }, 5000))
      << "Enter did not find the note's word";
  EXPECT_EQ(Search(dialog, L"Budget"), Lines{L"Calc"}) << "description followed by note";
  EXPECT_EQ(Search(dialog, L"charts needs"), Lines{}) << "no separator between them";
  EXPECT_EQ(Search(dialog, L"\u00C9T\u00C9"), Lines{kSummer});
  // Every match in tree order, categories among them; the earlier results are gone.
  SetChecked(titlesOnly, true);
  EXPECT_EQ(Search(dialog, L"S"), (Lines{L"Spreadsheets", L"Games", L"Chess", kSummer, L"Cards"}));
  EXPECT_EQ(Search(dialog, L""), Lines{});
}

TEST_F(SearchDialogTest, SelectingAResultOpensTheCategoriesOnItsWayAndSelectsTheNode) {
  HWND main = StartAndSettle(kCatalogue);
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  ASSERT_FALSE(ReadTree(*setup_, tree)[0].expanded) << "start-up collapses the first category";
  HWND dialog = OpenSearch(main);
  ASSERT_NE(dialog, nullptr);
  HWND list = Control(dialog, IDC_SEARCH_RESULTS);

  ASSERT_EQ(Search(dialog, L"graph"), Lines{L"Graph"});
  ClickListBoxLine(list, 0);
  EXPECT_EQ(SelectedMainNode(tree), 4);
  // Office and Spreadsheets are open; Games, not on the way, is not.
  std::map<LPARAM, bool> expanded;
  for (const TreeItem& item : ReadTree(*setup_, tree)) expanded[item.param] = item.expanded;
  EXPECT_EQ(expanded, (std::map<LPARAM, bool>{{0, true},
                                              {1, false},
                                              {2, true},
                                              {3, false},
                                              {4, false},
                                              {5, false},
                                              {10, false},
                                              {11, false}}));
  EXPECT_EQ(Text(Control(main, IDC_MEMO_DESCR)), L"Draws charts");
  EXPECT_TRUE(Visible(dialog)) << "the dialog stays open";

  // Line k of the results is the k-th match, not node k.
  ASSERT_EQ(Search(dialog, L"s"), (Lines{L"Spreadsheets", L"Games", L"Chess", kSummer, L"Cards"}));
  ClickListBoxLine(list, 3);
  EXPECT_EQ(SelectedMainNode(tree), 7);
  EXPECT_EQ(Text(Control(main, IDC_MEMO_DESCR)), L"Summer");
  // A click that leaves no line selected changes nothing.
  ClickListBoxLine(list, -1);
  EXPECT_EQ(SelectedMainNode(tree), 7);
}

TEST_F(SearchDialogTest, CatalogueCaptionsAndStateKeptBetweenOpenings) {
  HWND main = StartAndSettle(std::string(kCatalogue) +
                             "<LANGUAGE>\r\n<SEARCHTITLE>&amp;Find</SEARCHTITLE>\r\n"
                             "<SEARCHTITLESONLY>Names only</SEARCHTITLESONLY>\r\n</LANGUAGE>\r\n");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Text(Control(main, IDC_SEARCH)), L"&Find");
  HWND dialog = OpenSearch(main);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(dialog), L"&Find");
  EXPECT_EQ(Text(Control(dialog, IDC_SEARCH_GO)), L"&Find");
  HWND titlesOnly = Control(dialog, IDC_TITLES_ONLY);
  EXPECT_EQ(Text(titlesOnly), L"Names only");

  SetChecked(titlesOnly, false);
  ASSERT_EQ(Search(dialog, L"plotter"), Lines{L"Graph"});
  Close(dialog);
  EXPECT_TRUE(WaitUntil([&] { return !Visible(dialog) && Enabled(main); }, 5000))
      << "closing the dialog gives the main window back";

  HWND again = OpenSearch(main);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, dialog) << "the dialog is reused";
  EXPECT_EQ(Text(Control(again, IDC_SEARCH_TEXT)), L"plotter");
  EXPECT_FALSE(Checked(Control(again, IDC_TITLES_ONLY)));
  EXPECT_EQ(ListBoxLines(Control(again, IDC_SEARCH_RESULTS)), Lines{L"Graph"});
  EXPECT_FALSE(Enabled(main));

  // Closing the program from its taskbar window while the dialog is open still ends it.
  Close(FindWindowOf(setup_->pid(), kApplicationClass));
  DWORD code = 99;
  EXPECT_TRUE(setup_->WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(SearchDialogTest, CategoriesOpenedByAResultShowTheirExpandedIcons) {
  WriteFile("icons\\closed.ico", MakeIconFile(RGB(255, 0, 0)));
  WriteFile("icons\\open.ico", MakeIconFile(RGB(0, 0, 255)));
  std::string catalogue =
      "<ICONS><NAME>icons/closed.ico</NAME>\r\n<NAME>icons/open.ico</NAME>\r\n</ICONS>\r\n"
      "<CATEGORY>\r\n<NAME>Tools</NAME>\r\n<ICON>0</ICON>\r\n<ICONEX>1</ICONEX>\r\n"
      "<PROGRAM>\r\n<NAME>Hammer</NAME>\r\n</PROGRAM>\r\n"
      "<CATEGORY>\r\n<NAME>Boxes</NAME>\r\n<ICON>0</ICON>\r\n<ICONEX>1</ICONEX>\r\n"
      "<PROGRAM>\r\n<NAME>Crate</NAME>\r\n</PROGRAM>\r\n</CATEGORY>\r\n</CATEGORY>\r\n";
  for (int i = 0; i < 8; ++i)
    catalogue += "<PROGRAM>\r\n<NAME>P" + std::to_string(i) + "</NAME>\r\n</PROGRAM>\r\n";
  HWND main = StartAndSettle(catalogue);
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  // The user opens and closes the first category: it shows its closed icon again.
  PostMessageW(tree, WM_KEYDOWN, VK_RIGHT, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree)[0].expanded; }, 5000));
  PostMessageW(tree, WM_KEYDOWN, VK_LEFT, 0);
  ASSERT_TRUE(WaitUntil([&] { return !ReadTree(*setup_, tree)[0].expanded; }, 5000));
  ASSERT_EQ(ReadTree(*setup_, tree)[0].image, 0);

  HWND dialog = OpenSearch(main);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(Search(dialog, L"crate"), Lines{L"Crate"});
  ClickListBoxLine(Control(dialog, IDC_SEARCH_RESULTS), 0);
  std::vector<TreeItem> items = ReadTree(*setup_, tree);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_TRUE(items[3].selected);
  for (size_t i : {0, 2}) {
    EXPECT_TRUE(items[i].expanded) << i;
    EXPECT_EQ(items[i].image, 1) << "expanded icon of node " << i;
  }
}

}  // namespace
}  // namespace qm::gui
