// The main window's details of the selected entry, driven under Wine.

#include "disc_fixture.h"

#include <commctrl.h>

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

// The quick-info values, one label to a line.
std::vector<std::wstring> QuickInfoRows(HWND main, int count) {
  std::vector<std::wstring> rows;
  for (int i = 0; i < count; ++i) rows.push_back(Text(Control(main, IDC_QUICKINFO_ROW + i)));
  return rows;
}

using Rows = std::vector<std::wstring>;

TEST_F(DiscTest, SelectingNodesShowsTheirDetails) {
  WriteFile("install.xml", kCatalogue);
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  // Start-up is over once it has selected the first node.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<TreeItem> items = ReadTree(*setup_, tree);
        return !items.empty() && items[0].selected;
      },
      10000));
  // The programs are found as a user finds them, by opening their category.
  std::vector<HTREEITEM> items;
  for (LPARAM node = 0; node < 4; ++node) items.push_back(RevealTreeItem(*setup_, tree, node));
  ASSERT_EQ(TreeHandles(tree), items);
  HWND install = Control(main, IDC_INSTALL);
  HWND quickInfo = Control(main, IDC_PANEL_QUICKINFO);

  SelectTreeItem(tree, items[1]);  // Runner
  EXPECT_TRUE(Visible(quickInfo));
  EXPECT_EQ(Text(Control(main, IDC_QI_TEXT)), L"Size\r\nCustom2");
  EXPECT_EQ(QuickInfoRows(main, 2), (Rows{L"1 MB", L"Puzzle"}));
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
  EXPECT_EQ(QuickInfoRows(main, 2), (Rows{L"Unknown size!", L""}));
  EXPECT_FALSE(Visible(Control(main, IDC_MORE)));
  EXPECT_FALSE(Visible(Control(main, IDC_NEXT_SS)));

  SelectTreeItem(tree, items[3]);  // no program file: a disabled Install button
  EXPECT_EQ(Text(install), L"&Install");
  EXPECT_FALSE(Enabled(install));
  EXPECT_EQ(QuickInfoRows(main, 2), (Rows{L"2.0 GB", L""}));

  SelectTreeItem(tree, items[0]);  // a category shows the message panel
  EXPECT_FALSE(Visible(quickInfo));
  EXPECT_TRUE(Visible(Control(main, IDC_PANEL_MESSAGE)));
  EXPECT_EQ(Text(install), L"&Install");
  EXPECT_FALSE(Enabled(install));
}

// A rectangle of `child` in the client coordinates of `parent`.
RECT RectIn(HWND child, HWND parent) {
  RECT rc;
  GetWindowRect(child, &rc);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

struct StaticsState {
  std::vector<HWND> found;
};

BOOL CALLBACK CollectStatics(HWND hwnd, LPARAM lp) {
  if (_wcsicmp(ClassOf(hwnd).c_str(), L"Static") == 0)
    reinterpret_cast<StaticsState*>(lp)->found.push_back(hwnd);
  return TRUE;
}

const char kLongTexts[] =
    "\xEF\xBB\xBF"
    "<MESSAGE1>Welcome to the collection of learning programs and games gathered on this "
    "disc for young and old</MESSAGE1>\r\n"
    "<HANDLE>M\xC3\xBCller &amp; S\xC3\xB6hne</HANDLE>\r\n"
    "<SHOWCDNO>NO</SHOWCDNO>\r\n<SHOWCUSTOM1>YES</SHOWCUSTOM1>\r\n"
    "<SHOWCUSTOM2>YES</SHOWCUSTOM2>\r\n<SHOWCUSTOM3>YES</SHOWCUSTOM3>\r\n"
    "<CUSTOM1>Publisher</CUSTOM1>\r\n<CUSTOM2>Licence</CUSTOM2>\r\n"
    "<CUSTOM3>Bits &amp; Bytes</CUSTOM3>\r\n"
    "<CATEGORY>\r\n<NAME>Games</NAME>\r\n"
    "<PROGRAM>\r\n<NAME>Chess</NAME>\r\n<SIZE>100</SIZE>\r\n"
    "<CUSTOM1>M\xC3\xBCller &amp; S\xC3\xB6hne Verlagsgesellschaft f\xC3\xBCr Lern- und "
    "Spielprogramme mbH</CUSTOM1>\r\n<CUSTOM2>Freeware</CUSTOM2>\r\n"
    "<CUSTOM3>R&amp;D</CUSTOM3>\r\n</PROGRAM>\r\n</CATEGORY>\r\n";

const wchar_t kPublisher[] =
    L"M\u00FCller & S\u00F6hne Verlagsgesellschaft f\u00FCr Lern- und Spielprogramme mbH";

// A value too long for its line is cut with an ellipsis on that line, so the next caption
// keeps its own value; texts with "&" show it as a character; everything stays inside the
// panels' edges.
TEST_F(DiscTest, LongTextsStayOnTheirLinesAndInsideTheirPanels) {
  WriteFile("install.xml", kLongTexts);
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  HWND tree = Control(main, IDC_TREE);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<TreeItem> items = ReadTree(*setup_, tree);
        return !items.empty() && items[0].selected;
      },
      10000));
  HWND message = Control(main, IDC_MESSAGE);
  HWND messagePanel = Control(main, IDC_PANEL_MESSAGE);
  // The welcome line wraps inside its panel.
  RECT panelClient;
  GetClientRect(messagePanel, &panelClient);
  InflateRect(&panelClient, -1, -1);
  RECT messageRect = RectIn(message, messagePanel);
  EXPECT_TRUE(Inside(messageRect, panelClient))
      << messageRect.left << "," << messageRect.right << " in " << panelClient.right;

  HTREEITEM chess = RevealTreeItem(*setup_, tree, 1);
  ASSERT_NE(chess, nullptr);
  SelectTreeItem(tree, chess);
  HWND panel = Control(main, IDC_PANEL_QUICKINFO);
  ASSERT_TRUE(Visible(panel));
  EXPECT_EQ(Text(Control(main, IDC_QI_TEXT)), L"Size\r\nPublisher\r\nLicence\r\nBits & Bytes");
  Rows rows = QuickInfoRows(main, 4);
  EXPECT_EQ(rows[0], L"100 KB");
  const std::wstring& cut = rows[1];
  ASSERT_GT(cut.size(), 4u);
  EXPECT_EQ(cut.substr(cut.size() - 3), L"...") << U8(cut);
  EXPECT_EQ(std::wstring(kPublisher).rfind(cut.substr(0, cut.size() - 3), 0), 0u) << U8(cut);
  EXPECT_EQ(ToolTipText(*setup_, main, Control(main, IDC_QUICKINFO_ROW + 1)), kPublisher);
  EXPECT_EQ(rows[2], L"Freeware") << "the licence keeps its own line";
  EXPECT_EQ(rows[3], L"R&D");

  // Each value level with its caption, a gap between them, all inside the raised edge.
  HWND captions = Control(main, IDC_QI_TEXT);
  RECT captionRect = RectIn(captions, panel);
  GetClientRect(panel, &panelClient);
  InflateRect(&panelClient, -1, -1);
  EXPECT_TRUE(Inside(captionRect, panelClient));
  const int line = (captionRect.bottom - captionRect.top) / 4;
  for (int i = 0; i < 4; ++i) {
    RECT r = RectIn(Control(main, IDC_QUICKINFO_ROW + i), panel);
    EXPECT_EQ(r.top, captionRect.top + i * line) << "row " << i;
    EXPECT_GE(r.left, captionRect.right + 2) << "row " << i;
    EXPECT_TRUE(Inside(r, panelClient)) << "row " << i << " covers the panel's edge";
  }

  // Labels show "&" as it stands: none of them takes it for a shortcut.
  EXPECT_EQ(Text(Control(main, IDC_HANDLE)), L"M\u00FCller & S\u00F6hne");
  StaticsState statics;
  EnumChildWindows(main, CollectStatics, reinterpret_cast<LPARAM>(&statics));
  int withAmpersand = 0;
  for (HWND label : statics.found) {
    if (Text(label).find(L'&') == std::wstring::npos) continue;
    ++withAmpersand;
    EXPECT_TRUE(GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX) << U8(Text(label));
  }
  EXPECT_GE(withAmpersand, 4) << "handle, captions and two values";
}

// The DPI new programs of the test bed start with, for one test; the old setting comes back
// afterwards.
class HighDpiTest : public DiscTest {
 protected:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  void SetUp() override {
    DiscTest::SetUp();
    DWORD size = sizeof saved_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &saved_,
                        &size) == ERROR_SUCCESS;
    const DWORD dpi = 192;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    setup_.reset();
    if (had_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &saved_, sizeof saved_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
    DiscTest::TearDown();
  }
  bool had_ = false;
  DWORD saved_ = 0;
};

// At 192 DPI the window would be 1028 pixels high inside, more than a 1024-pixel screen: it is
// drawn at the largest scale that fits the work area, with its proportions; separators stay
// two pixels high (etched) and the tree's icons grow with the scale.
TEST_F(HighDpiTest, WindowFitsTheWorkAreaWithItsProportions) {
  WriteFile("icons\\red.ico", MakeIconFile(RGB(255, 0, 0)));
  WriteFile("install.xml",
            "<ICONS><NAME>icons/red.ico</NAME>\r\n</ICONS>\r\n"
            "<PROGRAM>\r\n<NAME>Chess</NAME>\r\n<ICON>0</ICON>\r\n<ICONEX>0</ICONEX>\r\n"
            "</PROGRAM>\r\n");
  HWND main = StartMain();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main); }, 10000));
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  RECT window, client;
  GetWindowRect(main, &window);
  GetClientRect(main, &client);
  ASSERT_GT(client.bottom, 514 * 3 / 2) << "Setup did not start at 192 DPI";
  EXPECT_TRUE(Inside(window, work))
      << "window " << window.left << "," << window.top << " - " << window.right << ","
      << window.bottom << ", work area " << work.right << "x" << work.bottom;
  // The largest scale that fits: one step (1/96) larger would not.
  EXPECT_GT(window.bottom - window.top + 514 / 96 + 1, work.bottom - work.top);
  EXPECT_NEAR(static_cast<double>(client.right) / client.bottom, 630.0 / 514.0, 0.01);

  for (int id : {IDC_BEVEL2, IDC_BEVEL_HANDLE1, IDC_BEVEL_HANDLE2}) {
    RECT r;
    GetWindowRect(Control(main, id), &r);
    EXPECT_EQ(r.bottom - r.top, 2) << "separator " << id;
  }
  const double scale = client.bottom / 514.0;
  HWND tree = Control(main, IDC_TREE);
  EXPECT_GE(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0), static_cast<LRESULT>(16 * scale))
      << "the icons did not grow with the scale";
}

}  // namespace
}  // namespace qm::gui
