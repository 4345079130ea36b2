// The install command and the destination window, driven under Wine on discs the tests write:
// finding a program's file, starting it or preparing its installation, the choose-drive dialog,
// and what the destination window proposes and shows. The test bed declares E: a CD-ROM drive
// (scripts/winebed.sh).
#include <windows.h>

#include <shlobj.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

// A catalogue entry of a program; `more` holds further tagged lines.
std::string Program(const std::string& name, const std::string& file,
                    const std::string& more = "") {
  return "<PROGRAM>\r\n<NAME>" + name + "</NAME>\r\n<PGMNAME>" + file + "</PGMNAME>\r\n" + more +
         "</PROGRAM>\r\n";
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// A variable-length number of a RAR 5 header: seven bits a byte, low bits first, the top bit
// set on every byte but the last.
uint64_t RarVInt(const std::string& rar, size_t& pos) {
  uint64_t value = 0;
  for (int shift = 0; pos < rar.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(rar[pos++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  return value;
}

// Where the file headers of a RAR 5 archive begin. After the 8-byte signature every block is
// its CRC32 (4 bytes), its header size, then the header (type, flags, the extra area's size
// when flag 1 is set, the data size when flag 2 is set, ...) and its data. Type 2 is a file.
std::vector<size_t> Rar5FileHeaders(const std::string& rar) {
  std::vector<size_t> headers;
  if (rar.compare(0, 8, std::string("Rar!\x1A\x07\x01\x00", 8)) != 0) return headers;
  size_t pos = 8;
  while (pos + 4 < rar.size()) {
    const size_t start = pos;
    pos += 4;
    const uint64_t size = RarVInt(rar, pos);
    const size_t header = pos;
    const uint64_t type = RarVInt(rar, pos);
    const uint64_t flags = RarVInt(rar, pos);
    if (flags & 1) RarVInt(rar, pos);
    const uint64_t data = (flags & 2) ? RarVInt(rar, pos) : 0;
    if (type == 2) headers.push_back(start);
    pos = header + static_cast<size_t>(size + data);
  }
  return headers;
}

class DestinationTest : public InstallTest {
 protected:
  // Presses the action button for the program and waits for the destination window.
  HWND OpenDestination(const std::wstring& title) {
    PressInstall(title);
    HWND dest = WaitShown(kInstallWindowClass);
    EXPECT_TRUE(dest) << "no destination window for " << U8(title);
    return dest;
  }
  // Cancel in the destination window: the main window comes back.
  void CancelDestination(HWND dest) {
    Click(Control(dest, IDC_INST_CANCEL));
    EXPECT_TRUE(WaitHidden(kInstallWindowClass, 10000));
    EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
  }
  bool DestinationShown() {
    HWND dest = FindWindowOf(setup_->pid(), kInstallWindowClass);
    return dest && Visible(dest);
  }
  // The letter of the drive the folder tree went to: the "(X:)" of the drive node at or above
  // its selected node; 0 when there is none.
  wchar_t TreeDrive(HWND dest) {
    HWND tree = Control(dest, IDC_INST_TREE);
    const std::vector<TreeItem> items = ReadTree(*setup_, tree);
    int i = SelectedNode(tree);
    if (i < 0 || static_cast<size_t>(i) >= items.size()) return 0;
    for (int depth = items[static_cast<size_t>(i)].depth + 1; i >= 0; --i) {
      const TreeItem& item = items[static_cast<size_t>(i)];
      if (item.depth >= depth) continue;  // not an ancestor
      depth = item.depth;
      const size_t mark = item.text.rfind(L":)");
      if (mark != std::wstring::npos && mark >= 2 && item.text[mark - 2] == L'(')
        return static_cast<wchar_t>(std::towupper(item.text[mark - 1]));
    }
    return 0;
  }
};

TEST(SetupManifest, AsksForTheHighestRightsTheUserHas) {
  HMODULE setup = LoadLibraryExW(W(QM_SETUP_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(setup, nullptr) << QM_SETUP_EXE;
  HRSRC res = FindResourceW(setup, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(res, nullptr) << "Setup.exe carries no manifest";
  HGLOBAL data = LoadResource(setup, res);
  std::string manifest(static_cast<const char*>(LockResource(data)), SizeofResource(setup, res));
  FreeLibrary(setup);

  const size_t trust = manifest.find("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">");
  const size_t privileges = manifest.find("<requestedPrivileges>", trust);
  const size_t level = manifest.find("<requestedExecutionLevel", privileges);
  ASSERT_NE(trust, std::string::npos) << manifest;
  ASSERT_NE(privileges, std::string::npos) << manifest;
  ASSERT_NE(level, std::string::npos) << manifest;
  const std::string element = manifest.substr(level, manifest.find('>', level) - level);
  EXPECT_NE(element.find("level=\"highestAvailable\""), std::string::npos) << element;
  EXPECT_NE(element.find("uiAccess=\"false\""), std::string::npos) << element;
  EXPECT_EQ(manifest.find("<requestedExecutionLevel", level + 1), std::string::npos);
}

TEST_F(DestinationTest, AQmFileWithZipBytesOpensTheDestinationWindowAndCancelReturns) {
  WriteFile("Data\\chess.qm", MakeZip({{"chess.exe", "MZ chess"}}));
  ASSERT_TRUE(Open(Program("Marsh Chess", "chess.qm",
                           "<INSTALLPATH>C:\\Marsh Chess</INSTALLPATH>\r\n<SIZE>300</SIZE>\r\n"),
                   1));
  HWND dest = OpenDestination(L"Marsh Chess");
  ASSERT_TRUE(dest);
  EXPECT_EQ(Text(dest), L"Setup - Marsh Chess");
  EXPECT_EQ(Field(dest, IDC_BANNER_HEADLINE1), L"Select destination directory");
  EXPECT_EQ(Field(dest, IDC_BANNER_HEADLINE2), L"Where should Marsh Chess be installed?");
  EXPECT_EQ(Field(dest, IDC_INST_PATH), L"C:\\Marsh Chess");
  EXPECT_TRUE(WaitUntil([&] { return Field(dest, IDC_INST_REQ) == L"300 KB"; }, 5000))
      << U8(Field(dest, IDC_INST_REQ));
  EXPECT_TRUE(Enabled(Control(dest, IDC_INST_FINISH)));
  EXPECT_FALSE(Visible(main_));

  CancelDestination(dest);
  EXPECT_FALSE(Exists(L"C:\\Marsh Chess")) << "Cancel installs nothing";

  // The close box does what Cancel does.
  dest = OpenDestination(L"Marsh Chess");
  ASSERT_TRUE(dest);
  Close(dest);
  EXPECT_TRUE(WaitHidden(kInstallWindowClass, 10000));
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
}

TEST_F(DestinationTest, AProgramIsStartedInItsFolderAndItsScriptRuns) {
  InstallProbe("Data\\tools\\probe.exe");
  ASSERT_TRUE(Open(
      Program("Probe", "tools\\probe.exe", "<SCRIPT>show message: \"the script ran\"</SCRIPT>\r\n"),
      1));
  PressInstall(L"Probe");
  auto [cwd, commandLine] = ProbeRecord();
  ASSERT_FALSE(cwd.empty()) << "the program was not started";
  EXPECT_EQ(Lower(cwd), Lower(U8(disc_) + "\\Data\\tools"));
  EXPECT_NE(Lower(commandLine).find("probe.exe"), std::string::npos) << commandLine;
  EXPECT_EQ(AnswerBox(), L"the script ran");
  EXPECT_TRUE(Visible(main_));
  EXPECT_FALSE(DestinationShown());
}

TEST_F(DestinationTest, DisableDefaultActionRunsTheScriptInsteadOfOpeningAWindow) {
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  ASSERT_TRUE(Open(Program("Chess", "chess.zip",
                           "<INSTALLPATH>" + U8(target_) +
                               "</INSTALLPATH>\r\n<SCRIPT>disable defaultaction\r\n"
                               "show message: \"instead of installing\"</SCRIPT>\r\n"),
                   1));
  PressInstall(L"Chess");
  EXPECT_EQ(AnswerBox(), L"instead of installing");
  EXPECT_TRUE(NoBox());
  EXPECT_FALSE(DestinationShown());
  EXPECT_TRUE(Visible(main_));
  EXPECT_FALSE(Exists(target_));
}

// A program whose file is on no drive: the dialog asks for the disc; Cancel ends the command,
// OK looks on the chosen drive and reports the file missing there.
TEST_F(DestinationTest, AMissingFileAsksForTheDiscAndIsReportedWhenNotThere) {
  ASSERT_TRUE(Open(
      Program("Second", "second.zip", "<CDNO>2</CDNO>\r\n") + Program("Nowhere", "nowhere.zip"),
      2));
  auto chooseDrive = [&](const std::wstring& title, const std::wstring& caption) -> HWND {
    PressInstall(title);
    HWND dialog = WaitShown(kChooseDriveWindowClass, 10000);
    EXPECT_TRUE(dialog) << "no choose-drive dialog for " << U8(title);
    if (!dialog) return nullptr;
    EXPECT_EQ(Text(dialog), caption);
    EXPECT_FALSE(ComboBoxExLines(*setup_, Control(dialog, IDC_DRIVE_LIST)).empty());
    return dialog;
  };

  HWND dialog = chooseDrive(L"Second", L"Insert disc: 2");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(Visible(main_));
  Click(Control(dialog, IDC_DRIVE_CANCEL));
  EXPECT_TRUE(WaitHidden(kChooseDriveWindowClass, 10000));
  EXPECT_TRUE(NoBox());
  EXPECT_FALSE(DestinationShown());
  EXPECT_TRUE(Visible(main_));
  EXPECT_TRUE(WaitUntil([&] { return Enabled(main_); }, 5000));

  // The drive offered first is the one Setup runs from, which does not hold the file either:
  // OK retries there as often as the user asks.
  dialog = chooseDrive(L"Second", L"Insert disc: 2");
  ASSERT_TRUE(dialog);
  Click(Control(dialog, IDC_DRIVE_OK));
  const std::wstring insertDisc =
      L"File not found on this disk!\r\n\r\nPlease insert disk 2 and try again!";
  EXPECT_EQ(AnswerBox(IDOK), insertDisc);
  EXPECT_EQ(AnswerBox(IDCANCEL), insertDisc);
  EXPECT_TRUE(NoBox());

  // Without a disc number the caption has none, and the file is simply not found.
  dialog = chooseDrive(L"Nowhere", L"Insert disc:");
  ASSERT_TRUE(dialog);
  Click(Control(dialog, IDC_DRIVE_OK));
  EXPECT_EQ(AnswerBox(), L"File not found!");
  EXPECT_TRUE(NoBox());
  EXPECT_FALSE(DestinationShown());
  EXPECT_TRUE(Visible(main_));
}

// A package that is a folder: Setup says so instead of asking for another disc.
TEST_F(DestinationTest, APackageThatIsAFolderIsSaidToBeOne) {
  WriteFile("Data\\folder.zip\\inside.txt", "x");
  ASSERT_TRUE(Open(Program("Folder", "folder.zip"), 1));
  PressInstall(L"Folder");
  const std::wstring text = AnswerBox();
  const std::wstring tail = L"\\Data\\folder.zip: it is a folder, not a file.";
  EXPECT_EQ(text.substr(0, 15), L"Unable to open ");
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_TRUE(NoBox());
  EXPECT_FALSE(DestinationShown());
  EXPECT_TRUE(Visible(main_));
}

// What the destination edit proposes for the entry's install path, and the desktop check box
// the script's shortcut lines call for. The rows run one after another on one disc, so each
// row also shows that nothing of the row before stays behind.
TEST_F(DestinationTest, TheInstallPathAndTheDesktopBoxFollowTheEntry) {
  const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
  ASSERT_FALSE(programFiles.empty());
  ASSERT_NE(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR))
      << "Wine maps the Linux root to Z:";
  const std::string desktopLine =
      "create shortcut: \"{desktop}\\Chess\" filename: \"{destdir}\\chess.exe\"\r\n";
  struct Row {
    const char* title;
    std::string installPath;
    int desktopLines;
    std::wstring expected;
  } rows[] = {
      {"Program files", "{pf}\\Marsh Chess", 1, programFiles + L"\\Marsh Chess"},
      {"Other drive", "Z:\\tmp\\Marsh Chess", 2, L"Z:\\tmp\\Marsh Chess"},
      {"Bare name", "Marsh Chess", 0, L"C:\\Marsh Chess"},
      {"Leading backslash", "\\Games\\Marsh Chess", 0, L"C:\\Games\\Marsh Chess"},
      {"Absolute on C", "C:\\Games\\Chess", 1, L"C:\\Games\\Chess"},
      // The catalogue's default path: the program's own folder in the program-files folder.
      {"No path: of its own?", "Temp\\", 0, programFiles + L"\\No path of its own"},
  };
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  std::string catalogue;
  for (const Row& row : rows) {
    std::string script;
    for (int i = 0; i < row.desktopLines; ++i) script += desktopLine;
    catalogue += Program(row.title, "chess.zip",
                         "<INSTALLPATH>" + row.installPath + "</INSTALLPATH>\r\n<SCRIPT>" + script +
                             "</SCRIPT>\r\n");
  }
  ASSERT_TRUE(Open(catalogue, std::size(rows)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    HWND dest = OpenDestination(W(row.title));
    ASSERT_TRUE(dest);
    EXPECT_TRUE(SameText(Field(dest, IDC_INST_PATH), row.expected))
        << U8(Field(dest, IDC_INST_PATH));
    // The tree went to the drive of the proposed folder, which also gives the free space.
    const wchar_t letter = static_cast<wchar_t>(std::towupper(row.expected[0]));
    EXPECT_TRUE(WaitUntil([&] { return TreeDrive(dest) == letter; }, 10000))
        << "the folder tree is on drive " << U8(std::wstring(1, TreeDrive(dest)));
    HWND box = Control(dest, IDC_INST_DESKTOP);
    EXPECT_EQ(Visible(box), row.desktopLines > 0);
    if (row.desktopLines > 0) {
      EXPECT_EQ(Text(box), row.desktopLines > 1 ? L"Add icons to desktop" : L"Add icon to desktop");
    }
    CancelDestination(dest);
  }
}

TEST_F(DestinationTest, TheFolderTreeOffersNoCdRomDriveAndAPickedFolderFillsTheEdit) {
  ASSERT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_CDROM))
      << "the test bed declares E: a CD-ROM drive";
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  ASSERT_TRUE(
      Open(Program("Chess", "chess.zip", "<INSTALLPATH>Z:\\tmp\\Chess</INSTALLPATH>\r\n"), 1));
  HWND dest = OpenDestination(L"Chess");
  ASSERT_TRUE(dest);
  HWND tree = Control(dest, IDC_INST_TREE);
  // The tree went to Z:\, so the drives of My Computer are listed.
  std::vector<TreeItem> items = ReadTree(*setup_, tree);
  auto drive = [&](wchar_t letter) {
    const std::wstring mark = std::wstring(L"(") + letter + L":)";
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].text.find(mark) != std::wstring::npos) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(drive(L'Z'), 0);
  const int c = drive(L'C');
  ASSERT_GE(c, 0);
  EXPECT_EQ(drive(L'E'), -1) << "the CD-ROM drive is offered";

  // Picking drive C in the tree puts the program's folder on it into the edit, and the drive's
  // free megabytes beside "Space available", grouped in thousands.
  SelectTreeItem(tree, TreeHandles(tree)[static_cast<size_t>(c)]);
  EXPECT_TRUE(WaitUntil([&] { return Field(dest, IDC_INST_PATH) == L"C:\\Chess"; }, 5000))
      << U8(Field(dest, IDC_INST_PATH));
  ULARGE_INTEGER freeBytes{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &freeBytes, nullptr, nullptr));
  const std::wstring avail = Field(dest, IDC_INST_AVAIL);
  ASSERT_GT(avail.size(), 3u) << U8(avail);
  EXPECT_EQ(avail.substr(avail.size() - 3), L" MB") << U8(avail);
  wchar_t separator[8] = L"";
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
  std::wstring digits;
  const std::wstring number = avail.substr(0, avail.size() - 3);
  for (size_t i = 0; i < number.size(); ++i) {
    const size_t fromEnd = number.size() - i;  // characters left, this one included
    if (std::iswdigit(number[i])) {
      digits += number[i];
    } else {
      EXPECT_EQ(number.substr(i, 1), separator) << U8(avail);
      EXPECT_EQ((fromEnd - 1) % 4, 3u) << "separator out of place: " << U8(avail);
    }
  }
  ASSERT_FALSE(digits.empty()) << U8(avail);
  // Other programs write to the drive meanwhile: the figure is compared within 2 %.
  const double shown = std::stod(digits);
  const double actual = static_cast<double>(freeBytes.QuadPart / 1024 / 1024);
  EXPECT_NEAR(shown, actual, actual * 0.02 + 1) << U8(avail);
}

// The handle of the tree item with this text (the first in display order); nullptr when none.
HTREEITEM ItemNamed(const Process& process, HWND tree, const std::wstring& text) {
  const std::vector<TreeItem> items = ReadTree(process, tree);
  const std::vector<HTREEITEM> handles = TreeHandles(tree);
  for (size_t i = 0; i < items.size() && i < handles.size(); ++i)
    if (_wcsicmp(items[i].text.c_str(), text.c_str()) == 0) return handles[i];
  return nullptr;
}

// The folder tree: a folder picked keeps the program's own folder; folders made meanwhile
// appear with F5 and when the window is activated again; New folder makes one that the user
// names in the tree.
TEST_F(DestinationTest, TheTreeKeepsTheProgramsFolderShowsNewFoldersAndMakesOne) {
  const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
  ASSERT_FALSE(programFiles.empty());
  const std::wstring later = target_ + L"_later";
  RemoveTree(later);
  WriteFile("Data\\chess.zip", MakeZip({{"chess.exe", "MZ chess"}}));
  // The tree goes to the temporary folder, where the test's folders are made.
  ASSERT_TRUE(Open(
      Program("Marsh Chess", "chess.zip", "<INSTALLPATH>{tmp}\\Marsh Chess</INSTALLPATH>\r\n"), 1));
  HWND dest = OpenDestination(L"Marsh Chess");
  ASSERT_TRUE(dest);
  HWND tree = Control(dest, IDC_INST_TREE);
  HWND field = Control(dest, IDC_INST_PATH);
  const auto temp = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  ASSERT_TRUE(temp);
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(temp));

  // "Program Files" picked: the program goes into its own folder there.
  HTREEITEM pf = ItemNamed(*setup_, tree, programFiles.substr(programFiles.rfind(L'\\') + 1));
  ASSERT_TRUE(pf);
  SelectTreeItem(tree, pf);
  EXPECT_TRUE(
      WaitUntil([&] { return SameText(Text(field), programFiles + L"\\Marsh Chess"); }, 5000))
      << U8(Text(field));

  // A folder made elsewhere appears with F5 in the tree.
  const std::wstring made = target_.substr(target_.rfind(L'\\') + 1);
  ASSERT_FALSE(ItemNamed(*setup_, tree, made));
  ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
  PostMessageW(dest, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tree), TRUE);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dest) == tree; }, 5000));
  ASSERT_TRUE(BringToFront(dest));
  PressKeys({VK_F5});
  EXPECT_TRUE(WaitUntil([&] { return ItemNamed(*setup_, tree, made) != nullptr; }, 10000));

  // Another made while another window is active appears when the window is activated again.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(other);
  ASSERT_TRUE(BringToFront(other));
  ASSERT_TRUE(CreateDirectoryW(later.c_str(), nullptr));
  ASSERT_TRUE(BringToFront(dest));
  DestroyWindow(other);
  EXPECT_TRUE(WaitUntil(
      [&] { return ItemNamed(*setup_, tree, later.substr(later.rfind(L'\\') + 1)) != nullptr; },
      10000));
  // The selection stayed, and the field with it.
  EXPECT_TRUE(SameText(Text(field), programFiles + L"\\Marsh Chess")) << U8(Text(field));

  // New folder (Alt+N) in the folder picked: made, selected, and named by the user.
  SelectTreeItem(tree, ItemNamed(*setup_, tree, made));
  ASSERT_TRUE(WaitUntil([&] { return SameText(Text(field), target_ + L"\\Marsh Chess"); }, 5000));
  ASSERT_TRUE(BringToFront(dest));
  PressKeys({VK_MENU, 'N'});
  auto nameEdit = [&] {
    return reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0));
  };
  ASSERT_TRUE(WaitUntil([&] { return nameEdit() != nullptr; }, 10000));
  EXPECT_TRUE(Exists(target_ + L"\\New folder"));
  EXPECT_TRUE(SameText(Text(field), target_ + L"\\New folder\\Marsh Chess")) << U8(Text(field));
  // A name Windows does not allow is refused, and the user types again.
  SetEditText(nameEdit(), L"a|b");
  PressKeys({VK_RETURN});
  EXPECT_EQ(AnswerBox(),
            L"The name \"a|b\" contains characters that Windows does not allow in folder names: |");
  ASSERT_TRUE(WaitUntil([&] { return nameEdit() != nullptr; }, 10000));
  EXPECT_EQ(Text(nameEdit()), L"a|b");
  SetEditText(nameEdit(), L"Saves");
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dest) == nameEdit(); }, 5000));
  PressKeys({VK_RETURN});
  EXPECT_TRUE(WaitUntil([&] { return Exists(target_ + L"\\Saves"); }, 10000));
  EXPECT_FALSE(Exists(target_ + L"\\New folder"));
  EXPECT_TRUE(
      WaitUntil([&] { return SameText(Text(field), target_ + L"\\Saves\\Marsh Chess"); }, 5000))
      << U8(Text(field));
  EXPECT_TRUE(ItemNamed(*setup_, tree, L"Saves"));
  // Only the folder just made is named in the tree: F2 on another opens no edit field, and the
  // key after it (Up) moves the selection instead of the caret of an edit field.
  SelectTreeItem(tree, ItemNamed(*setup_, tree, made));
  PostMessageW(dest, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tree), TRUE);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dest) == tree; }, 5000));
  ASSERT_TRUE(BringToFront(dest));
  const int before = SelectedNode(tree);
  PressKeys({VK_F2});
  PressKeys({VK_UP});
  EXPECT_TRUE(WaitUntil([&] { return SelectedNode(tree) == before - 1; }, 5000));
  EXPECT_EQ(nameEdit(), nullptr);
  RemoveTree(later);
}

// The space a package needs: the entry's size when it has one, else the sum of a RAR archive's
// files, each file's size in whole kilobytes.
TEST_F(DestinationTest, TheSpaceRequiredComesFromTheSizeOrFromTheRarListing) {
  // rar5_win32.rar, as `bsdtar -tvf` (libarchive 3.6) lists it: the folder testdir (0 bytes),
  // test.bin of 1200 bytes and test1.bin to test6.bin of 4096 bytes each.
  QM_REQUIRE_SAMPLES();
  const std::string rar = Sample("rar/rar5_win32.rar");
  int64_t kilobytes = 0;
  for (int64_t bytes : {0, 1200, 4096, 4096, 4096, 4096, 4096, 4096}) kilobytes += bytes / 1024;
  WriteFile("Data\\win32.rar", rar);
  std::string broken = rar;
  broken.resize(40);  // not even its first header whole: a listing would fail at once
  WriteFile("Data\\broken.rar", broken);
  ASSERT_TRUE(Open(
      Program("Listed", "win32.rar") + Program("Sized", "broken.rar", "<SIZE>2048</SIZE>\r\n"), 2));

  HWND dest = OpenDestination(L"Listed");
  ASSERT_TRUE(dest);
  EXPECT_TRUE(WaitUntil(
      [&] { return Field(dest, IDC_INST_REQ) == std::to_wstring(kilobytes) + L" KB"; }, 10000))
      << U8(Field(dest, IDC_INST_REQ));
  EXPECT_TRUE(Enabled(Control(dest, IDC_INST_FINISH)));
  CancelDestination(dest);

  // With a size the archive is never read: no error about the broken file.
  dest = OpenDestination(L"Sized");
  ASSERT_TRUE(dest);
  EXPECT_TRUE(WaitUntil([&] { return Field(dest, IDC_INST_REQ) == L"2 MB"; }, 10000))
      << U8(Field(dest, IDC_INST_REQ));
  EXPECT_TRUE(NoBox());
  EXPECT_TRUE(Enabled(Control(dest, IDC_INST_FINISH)));
  CancelDestination(dest);
}

TEST_F(DestinationTest, ADamagedRarShowsWhatWasSummedAndCannotBeInstalled) {
  // rar5_multiple_files.rar, as `bsdtar -tvf` (libarchive 3.6) lists it: test1.bin to
  // test4.bin of 4096 bytes each.
  QM_REQUIRE_SAMPLES();
  std::string rar = Sample("rar/rar5_multiple_files.rar");
  const std::vector<size_t> headers = Rar5FileHeaders(rar);
  ASSERT_EQ(headers.size(), 4u);
  // The third file's header no longer matches its CRC: two files are summed before it.
  rar[headers[2]] = static_cast<char>(rar[headers[2]] ^ 0x5A);
  WriteFile("Data\\damaged.rar", rar);
  ASSERT_TRUE(Open(Program("Damaged", "damaged.rar"), 1));

  PressInstall(L"Damaged");
  EXPECT_EQ(AnswerBox(), L"Header file broken!");
  HWND dest = WaitShown(kInstallWindowClass);
  ASSERT_TRUE(dest);
  EXPECT_TRUE(WaitUntil([&] { return Field(dest, IDC_INST_REQ) == L"8 KB"; }, 10000))
      << U8(Field(dest, IDC_INST_REQ));
  EXPECT_FALSE(Enabled(Control(dest, IDC_INST_FINISH)));
  EXPECT_TRUE(Enabled(Control(dest, IDC_INST_CANCEL)));
  // Coming back from the box is no new activation: the archive is not listed again. The
  // window handles an activation after the messages posted before it, so once Cancel (posted
  // later) has been handled, a listing's box would be up.
  CancelDestination(dest);
  EXPECT_TRUE(NoBox());
}

}  // namespace
}  // namespace qm::gui
