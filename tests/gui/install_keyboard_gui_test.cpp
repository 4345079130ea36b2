// The windows of an installation with the keyboard, driven under Wine with typed keys: for the
// destination window, the progress window, the choose-drive dialog and the password box, the
// control that has the focus when the window opens, Tab and Shift+Tab in visual order, Enter,
// Escape, Alt+F4 and the Alt shortcuts; and every refusal of a folder, with its message and the
// folder field still editable afterwards.
#include <windows.h>

#include <vector>

#include "../unit/engines/zip/zip_test_util.h"
#include "catalogue/cipher.h"
#include "install_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

std::string Program(const std::string& name, const std::string& file, const std::string& more) {
  return "<PROGRAM>\r\n<NAME>" + name + "</NAME>\r\n<PGMNAME>" + file + "</PGMNAME>\r\n" + more +
         "</PROGRAM>\r\n";
}

// A ZIP of one large entry of zeros: unpacking it takes long enough for keys to arrive.
std::string LongZip() {
  engines::zip::test::ZipLayout layout =
      engines::zip::test::LayoutZip({engines::zip::test::ZeroEntry("zeros.bin", 400)});
  std::string out(layout.size, '\0');
  for (const auto& [offset, bytes] : layout.chunks) out.replace(offset, bytes.size(), bytes);
  return out;
}

class InstallKeysTest : public InstallTest {
 protected:
  // True when the focus of `window`'s thread is on `control` or inside it (the drop-down's
  // edit field).
  static bool FocusOn(HWND window, HWND control) {
    HWND focus = FocusOf(window);
    return focus && (focus == control || IsChild(control, focus));
  }
  static std::wstring FocusName(HWND window) {
    HWND f = FocusOf(window);
    return f ? ClassOf(f) + L" " + std::to_wstring(GetDlgCtrlID(f)) + L" " + Text(f) : L"none";
  }
  // Types the keys into `window` and waits until the focus is on `control`.
  static bool KeysMoveFocusTo(HWND window, std::vector<WORD> keys, HWND control) {
    if (!BringToFront(window)) return false;
    Type(keys);
    return WaitUntil([&] { return FocusOn(window, control); }, 5000);
  }
  static void Type(const std::vector<WORD>& keys) {
    switch (keys.size()) {
      case 1:
        PressKeys({keys[0]});
        break;
      case 2:
        PressKeys({keys[0], keys[1]});
        break;
      default:
        ADD_FAILURE() << "one key or two";
    }
  }
  // Puts the focus on a control of `window` the way the Tab key moves it.
  static void FocusControl(HWND window, HWND control) {
    PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  }
  // The button Enter presses is drawn as the default button.
  static bool DrawnAsDefault(HWND button) {
    return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  }
  // Focus rectangles and shortcut underlines are shown.
  static bool CuesShown(HWND control) {
    return (SendMessageW(control, WM_QUERYUISTATE, 0, 0) & (UISF_HIDEFOCUS | UISF_HIDEACCEL)) == 0;
  }
  static bool ReadOnly(HWND edit) { return (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0; }

  HWND OpenDestination(const std::wstring& title) {
    PressInstall(title);
    HWND dest = WaitShown(kInstallWindowClass);
    EXPECT_TRUE(dest) << "no destination window for " << U8(title);
    return dest;
  }
};

TEST_F(InstallKeysTest, DestinationWindowKeys) {
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  // A desktop shortcut line, so that the check box shows; its target is never there.
  ASSERT_TRUE(Open(Program("Marsh Chess", "chess.zip",
                           "<INSTALLPATH>{pf}\\Marsh Chess</INSTALLPATH>\r\n<SCRIPT>create "
                           "shortcut: \"{desktop}\\QM keys\" filename: \"{destdir}\\none.exe\""
                           "</SCRIPT>\r\n"),
                   1));
  HWND dest = OpenDestination(L"Marsh Chess");
  ASSERT_TRUE(dest);
  HWND field = Control(dest, IDC_INST_PATH);
  HWND finish = Control(dest, IDC_INST_FINISH);

  // Opened: the folder field has the focus with its text selected; Finish is the default.
  ASSERT_TRUE(WaitUntil([&] { return FocusOn(dest, field); }, 10000)) << U8(FocusName(dest));
  const auto selection = static_cast<DWORD>(SendMessageW(field, EM_GETSEL, 0, 0));
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), Text(field).size());
  EXPECT_TRUE(DrawnAsDefault(finish));
  EXPECT_TRUE(CuesShown(finish));

  // Tab and Shift+Tab in visual order, round to the field again.
  const int order[] = {IDC_INST_TREE,   IDC_INST_COMBO,  IDC_INST_NEW_FOLDER, IDC_INST_DESKTOP,
                       IDC_INST_CANCEL, IDC_INST_FINISH, IDC_INST_PATH};
  for (int id : order)
    EXPECT_TRUE(KeysMoveFocusTo(dest, {VK_TAB}, Control(dest, id)))
        << "Tab to " << id << "; the focus is on " << U8(FocusName(dest));
  for (int i = static_cast<int>(std::size(order)) - 2; i >= -1; --i) {
    const int id = i < 0 ? IDC_INST_PATH : order[i];
    EXPECT_TRUE(KeysMoveFocusTo(dest, {VK_SHIFT, VK_TAB}, Control(dest, id)))
        << "Shift+Tab to " << id << "; the focus is on " << U8(FocusName(dest));
    // A focused button is the one Enter presses; elsewhere it is Finish.
    const bool onButton = id == IDC_INST_NEW_FOLDER || id == IDC_INST_CANCEL;
    EXPECT_TRUE(WaitUntil([&] { return DrawnAsDefault(finish) == !onButton; }, 5000)) << id;
  }

  // What Enter, Escape, Alt+F4 and the shortcuts press, from where. Finish with a drive that is
  // not there brings its refusal; Cancel closes the window.
  const std::wstring refusal =
      L"There is no drive Q: on this computer. Please choose a folder on a drive that exists.";
  struct Press {
    const char* what;
    int focus;
    std::vector<WORD> keys;
    bool finish;  // else Cancel
  } presses[] = {
      {"Enter in the field", IDC_INST_PATH, {VK_RETURN}, true},
      {"Enter in the tree", IDC_INST_TREE, {VK_RETURN}, true},
      {"Enter on the desktop box", IDC_INST_DESKTOP, {VK_RETURN}, true},
      {"Alt+F", IDC_INST_TREE, {VK_MENU, 'F'}, true},
      {"Enter on Cancel", IDC_INST_CANCEL, {VK_RETURN}, false},
      {"Escape in the field", IDC_INST_PATH, {VK_ESCAPE}, false},
      {"Escape in the tree", IDC_INST_TREE, {VK_ESCAPE}, false},
      {"Alt+F4", IDC_INST_FINISH, {VK_MENU, VK_F4}, false},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    if (!Visible(dest)) dest = OpenDestination(L"Marsh Chess");
    ASSERT_TRUE(dest);
    SetEditText(field, L"Q:\\Chess");
    FocusControl(dest, Control(dest, p.focus));
    ASSERT_TRUE(WaitUntil([&] { return FocusOn(dest, Control(dest, p.focus)); }, 5000))
        << U8(FocusName(dest));
    ASSERT_TRUE(BringToFront(dest));
    Type(p.keys);
    if (p.finish) {
      EXPECT_EQ(AnswerBox(), refusal);
      EXPECT_TRUE(Visible(dest));
      EXPECT_FALSE(ReadOnly(field));
      EXPECT_EQ(Text(field), L"Q:\\Chess");
      // Back from the box, the focus is where it was, or on Finish when its shortcut clicked it.
      const int after = p.keys.size() == 2 ? IDC_INST_FINISH : p.focus;
      EXPECT_TRUE(WaitUntil([&] { return FocusOn(dest, Control(dest, after)); }, 5000))
          << U8(FocusName(dest));
    } else {
      EXPECT_TRUE(WaitHidden(kInstallWindowClass, 10000));
      EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
      EXPECT_TRUE(NoBox());
    }
  }
}

// Every folder the installation refuses, with its message, typed into the field and sent with
// Enter; the field keeps the text and stays editable, and nothing is made.
TEST_F(InstallKeysTest, EveryRefusedFolderHasItsMessageAndTheFieldStaysEditable) {
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  ASSERT_TRUE(Open(Program("Marsh Chess", "chess.zip",
                           "<INSTALLPATH>{pf}\\Marsh Chess</INSTALLPATH>\r\n<SIZE>1</SIZE>\r\n") +
                       Program("Huge", "chess.zip", "<SIZE>999999999999</SIZE>\r\n"),
                   2));
  const std::wstring tooLong = L"C:\\" + std::wstring(293, L'x');
  struct Row {
    const char* title;
    std::wstring folder;
    std::wstring message;  // the whole message, or its start when `prefix`
    bool prefix = false;
  } rows[] = {
      {"Marsh Chess", L"C:\\",
       L"A program cannot be installed into the top folder of the drive C:\\. Please choose a "
       L"folder inside it, such as C:\\Marsh Chess."},
      {"Marsh Chess", L"Games\\Chess",
       L"The folder must be a full path that begins with a drive, such as C:\\Games\\Marsh "
       L"Chess."},
      {"Marsh Chess", L"Q:\\Chess",
       L"There is no drive Q: on this computer. Please choose a folder on a drive that exists."},
      {"Marsh Chess", L"C:\\Bad|Name<x>",
       L"The name \"Bad|Name<x>\" contains characters that Windows does not allow in folder "
       L"names: | < >"},
      {"Marsh Chess", L"C:\\Games\\CON",
       L"\"CON\" is a name Windows reserves for a device; it cannot be a folder name."},
      {"Marsh Chess", tooLong,
       L"The folder is 296 characters long, but a folder may have at most 248 characters. "
       L"Please choose a shorter one."},
      {"Marsh Chess", L"\\\\qm-no-such-server\\share\\Chess",
       L"The network folder \\\\qm-no-such-server\\share cannot be reached. Please check the "
       L"connection, or choose a folder on this computer."},
      {"Huge", target_,
       L"Not enough free disk space on target drive!\r\n\r\nSpace requested: 953,674.3 GB\r\n"
       L"Space available: ",
       true},
  };
  HWND dest = nullptr;
  std::string open;
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.folder));
    if (open != row.title) {
      if (dest) {
        Click(Control(dest, IDC_INST_CANCEL));
        ASSERT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
      }
      dest = OpenDestination(W(row.title));
      ASSERT_TRUE(dest);
      open = row.title;
    }
    HWND field = Control(dest, IDC_INST_PATH);
    SetEditText(field, row.folder);
    FocusControl(dest, field);
    ASSERT_TRUE(WaitUntil([&] { return FocusOn(dest, field); }, 5000));
    ASSERT_TRUE(BringToFront(dest));
    PressKeys({VK_RETURN});
    const std::wstring message = AnswerBox();
    if (row.prefix) {
      EXPECT_EQ(message.substr(0, row.message.size()), row.message);
    } else {
      EXPECT_EQ(message, row.message);
    }
    // No wider than the screen: a long folder is not repeated in the message.
    EXPECT_LT(message.size(), 200u);
    EXPECT_TRUE(Visible(dest));
    EXPECT_FALSE(ReadOnly(field));
    EXPECT_EQ(Text(field), row.folder);
    EXPECT_TRUE(NoBox());
  }
  EXPECT_FALSE(Exists(disc_ + L"\\Games")) << "a relative folder was made on the disc";
  EXPECT_FALSE(Exists(target_));
}

// "Space available" follows the drive of the folder in the field once typing stops.
TEST_F(InstallKeysTest, TheSpaceAvailableFollowsTheTypedDrive) {
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  ASSERT_TRUE(Open(Program("Chess", "chess.zip", "<INSTALLPATH>C:\\Chess</INSTALLPATH>\r\n"), 1));
  HWND dest = OpenDestination(L"Chess");
  ASSERT_TRUE(dest);
  HWND avail = Control(dest, IDC_INST_AVAIL);
  ASSERT_TRUE(WaitUntil([&] { return !Text(avail).empty(); }, 10000));
  const std::wstring onC = Text(avail);
  ASSERT_NE(onC, L"1 KB");
  SetEditText(Control(dest, IDC_INST_PATH), L"Q:\\Chess");
  EXPECT_TRUE(WaitUntil([&] { return Text(avail) == L"1 KB"; }, 10000)) << U8(Text(avail));
  SetEditText(Control(dest, IDC_INST_PATH), L"c:\\Other");
  EXPECT_TRUE(WaitUntil([&] { return Text(avail) != L"1 KB"; }, 10000));
}

TEST_F(InstallKeysTest, ProgressWindowKeys) {
  WriteFile("Data\\zeros.zip", LongZip());
  // The catalogue gives Cancel a shortcut.
  ASSERT_TRUE(Open("<LANGUAGE>\r\n<CANCEL>&amp;Cancel</CANCEL>\r\n</LANGUAGE>\r\n" +
                       Program("Zeros", "zeros.zip", "<SIZE>1</SIZE>\r\n"),
                   1));
  struct Press {
    const char* what;
    std::vector<WORD> keys;
  } presses[] = {
      {"Escape", {VK_ESCAPE}},
      {"Alt+F4", {VK_MENU, VK_F4}},
      {"Enter on Cancel", {VK_RETURN}},
      {"Alt+C", {VK_MENU, 'C'}},
  };
  int run = 0;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    HWND dest = OpenDestination(L"Zeros");
    ASSERT_TRUE(dest);
    Finish(dest, target_ + L"\\" + std::to_wstring(++run));
    HWND unpack = WaitShown(kUnpackWindowClass);
    ASSERT_TRUE(unpack);
    HWND cancel = Control(unpack, IDC_UNP_CANCEL);
    // Opened: Cancel has the focus, and Tab and Shift+Tab keep it there (the only control the
    // window has to offer while it works).
    EXPECT_TRUE(WaitUntil([&] { return FocusOn(unpack, cancel); }, 10000)) << U8(FocusName(unpack));
    EXPECT_TRUE(KeysMoveFocusTo(unpack, {VK_TAB}, cancel));
    EXPECT_TRUE(KeysMoveFocusTo(unpack, {VK_SHIFT, VK_TAB}, cancel));
    EXPECT_TRUE(CuesShown(cancel));
    EXPECT_EQ(Text(cancel), L"&Cancel");
    ASSERT_TRUE(BringToFront(unpack));
    Type(p.keys);
    // The installation asks first; Yes undoes it.
    EXPECT_EQ(AnswerBox(IDYES),
              L"Cancel the installation? Everything it has done so far will be undone.");
    // Cancelled: the main window comes back without a completion message.
    EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 60000));
    EXPECT_TRUE(WaitHidden(kUnpackWindowClass, 5000));
    EXPECT_TRUE(NoBox());
    EXPECT_FALSE(Exists(target_ + L"\\" + std::to_wstring(run) + L"\\zeros.bin"))
        << "the installation ran to its end";
  }
}

TEST_F(InstallKeysTest, ChooseDriveDialogKeys) {
  ASSERT_TRUE(Open(Program("Nowhere", "nowhere.zip", ""), 1));
  struct Press {
    const char* what;
    std::vector<WORD> keys;
    bool ok;
  } presses[] = {
      {"Enter", {VK_RETURN}, true},        {"Alt+O", {VK_MENU, 'O'}, true},
      {"Escape", {VK_ESCAPE}, false},      {"Alt+A", {VK_MENU, 'A'}, false},
      {"Alt+F4", {VK_MENU, VK_F4}, false},
  };
  bool orderChecked = false;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    PressInstall(L"Nowhere");
    HWND dialog = WaitShown(kChooseDriveWindowClass, 10000);
    ASSERT_TRUE(dialog);
    HWND list = Control(dialog, IDC_DRIVE_LIST);
    EXPECT_TRUE(WaitUntil([&] { return FocusOn(dialog, list); }, 5000)) << U8(FocusName(dialog));
    if (!orderChecked) {
      orderChecked = true;
      for (int id : {IDC_DRIVE_OK, IDC_DRIVE_CANCEL, IDC_DRIVE_LIST})
        EXPECT_TRUE(KeysMoveFocusTo(dialog, {VK_TAB}, Control(dialog, id))) << id;
      for (int id : {IDC_DRIVE_CANCEL, IDC_DRIVE_OK, IDC_DRIVE_LIST})
        EXPECT_TRUE(KeysMoveFocusTo(dialog, {VK_SHIFT, VK_TAB}, Control(dialog, id))) << id;
      EXPECT_TRUE(CuesShown(list));
    }
    ASSERT_TRUE(BringToFront(dialog));
    Type(p.keys);
    EXPECT_TRUE(WaitHidden(kChooseDriveWindowClass, 10000));
    // OK looks on the chosen drive, where the file is not either.
    if (p.ok) {
      EXPECT_EQ(AnswerBox(), L"File not found!");
    }
    EXPECT_TRUE(NoBox());
    EXPECT_TRUE(WaitUntil([&] { return Enabled(main_); }, 5000));
  }
}

TEST_F(InstallKeysTest, PasswordBoxKeys) {
  WriteFile("disc.dat",
            catalogue::EncryptCatalogue(Program("Chess", "chess.zip", ""), "open sesame"));
  struct Press {
    const char* what;
    std::vector<WORD> keys;
    bool opens;
  } presses[] = {
      {"Enter", {VK_RETURN}, true},
      {"Escape", {VK_ESCAPE}, false},
      {"Alt+F4", {VK_MENU, VK_F4}, false},
  };
  bool orderChecked = false;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    Process* setup = StartSetup();
    ASSERT_NE(setup, nullptr);
    HWND box = WaitForWindow(*setup, kInputBoxClass, nullptr, 30000);
    ASSERT_NE(box, nullptr);
    HWND edit = Control(box, IDC_INPUT_EDIT);
    EXPECT_TRUE(WaitUntil([&] { return FocusOn(box, edit); }, 10000)) << U8(FocusName(box));
    if (!orderChecked) {
      orderChecked = true;
      for (int id : {IDC_INPUT_OK, IDC_INPUT_CANCEL, IDC_INPUT_EDIT})
        EXPECT_TRUE(KeysMoveFocusTo(box, {VK_TAB}, Control(box, id))) << id;
      for (int id : {IDC_INPUT_CANCEL, IDC_INPUT_OK, IDC_INPUT_EDIT})
        EXPECT_TRUE(KeysMoveFocusTo(box, {VK_SHIFT, VK_TAB}, Control(box, id))) << id;
    }
    SetEditText(edit, L"open sesame");
    ASSERT_TRUE(BringToFront(box));
    Type(p.keys);
    if (p.opens) {
      HWND main = WaitForWindow(*setup, kMainWindowClass, nullptr, 30000);
      ASSERT_NE(main, nullptr);
      EXPECT_TRUE(WaitUntil([&] { return Visible(main); }, 15000));
    } else {
      const RunToEnd end = WatchUntilExit(*setup, 15000);
      EXPECT_TRUE(end.ended);
      EXPECT_FALSE(end.shown.count(kMainWindowClass));
    }
  }
}

}  // namespace
}  // namespace qm::gui
