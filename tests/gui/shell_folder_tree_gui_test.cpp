// The shell folder tree and its drop-down, shown alone by a small host program under Wine:
// which places the tree offers, browsing to a folder, lazy expansion and the drop-down's link
// to the tree. The test bed declares E: a CD-ROM drive (scripts/winebed.sh).
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "disc_fixture.h"

namespace qm::gui {
namespace {

constexpr int kTreeId = 1;
constexpr int kComboId = 2;

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// What the shell itself calls a special folder.
std::wstring ShellName(int csidl) {
  ITEMIDLIST* pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl))) return {};
  SHFILEINFOW info{};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_DISPLAYNAME);
  CoTaskMemFree(pidl);
  return info.szDisplayName;
}

// The names of every folder the shell lists in a special folder, unfiltered.
std::vector<std::wstring> ShellFolders(int csidl) {
  std::vector<std::wstring> names;
  ITEMIDLIST* pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl))) return names;
  IShellFolder* desktop = nullptr;
  IShellFolder* folder = nullptr;
  if (SUCCEEDED(SHGetDesktopFolder(&desktop))) {
    if (pidl->mkid.cb == 0) {
      folder = desktop;
      folder->AddRef();
    } else if (FAILED(desktop->BindToObject(pidl, nullptr, IID_IShellFolder,
                                            reinterpret_cast<void**>(&folder)))) {
      folder = nullptr;
    }
  }
  IEnumIDList* list = nullptr;
  if (folder && folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &list) == S_OK && list) {
    ITEMIDLIST* child = nullptr;
    ULONG got = 0;
    while (list->Next(1, &child, &got) == S_OK) {
      ITEMIDLIST* absolute = ILCombine(pidl, child);
      SHFILEINFOW info{};
      SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &info, sizeof info,
                     SHGFI_PIDL | SHGFI_DISPLAYNAME);
      names.push_back(info.szDisplayName);
      CoTaskMemFree(absolute);
      CoTaskMemFree(child);
    }
    list->Release();
  }
  if (folder) folder->Release();
  if (desktop) desktop->Release();
  CoTaskMemFree(pidl);
  return names;
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

// Index of the first item at `depth` with the text, -1 when there is none.
int Find(const std::vector<TreeItem>& items, const std::wstring& text, int depth) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].depth == depth && items[i].text == text) return static_cast<int>(i);
  return -1;
}

// The items right below item `parent` (its children, when it has been expanded).
std::vector<std::wstring> ChildrenOf(const std::vector<TreeItem>& items, int parent) {
  std::vector<std::wstring> names;
  for (size_t i = static_cast<size_t>(parent) + 1;
       i < items.size() && items[i].depth > items[static_cast<size_t>(parent)].depth; ++i)
    if (items[i].depth == items[static_cast<size_t>(parent)].depth + 1)
      names.push_back(items[i].text);
  return names;
}

int SelectedIndex(const std::vector<TreeItem>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].selected) return static_cast<int>(i);
  return -1;
}

class ShellFolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH];
    wchar_t full[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetLongPathNameW(temp, full, MAX_PATH);
    base_ = std::wstring(full) + L"qm_shelltree";
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
    pick_ = base_ + L"\\pick";
    ASSERT_TRUE(std::filesystem::create_directories(pick_ + L"\\inner\\deep"));
    if (auto p = Process::Start(W(QM_SHELLTREE_HOST_EXE), L"", base_)) host_.emplace(std::move(*p));
    ASSERT_TRUE(host_) << "host not started: " << QM_SHELLTREE_HOST_EXE;
    window_ = WaitForWindow(*host_, L"QmShellTreeHost", nullptr, 30000);
    ASSERT_NE(window_, nullptr);
    tree_ = Control(window_, kTreeId);
    combo_ = Control(window_, kComboId);
    ASSERT_NE(tree_, nullptr);
    ASSERT_NE(combo_, nullptr);
  }

  void TearDown() override {
    host_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
    CoUninitialize();
  }

  // Asks the host to browse the tree to `path`; true when the tree found the folder.
  bool Browse(const std::wstring& path) {
    std::string utf8 = U8(path);
    COPYDATASTRUCT data{0, static_cast<DWORD>(utf8.size()), utf8.data()};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        60000, &result);
    return result == 1;
  }

  // How many paths the host was told of, and the last one.
  std::pair<int, std::wstring> Reported() {
    std::wstring title = Text(window_);
    size_t bar = title.find(L'|');
    if (bar == std::wstring::npos) return {-1, {}};
    return {std::stoi(title.substr(0, bar)), title.substr(bar + 1)};
  }

  // The next path reported after `before` reports; "<none>" when none came.
  std::wstring NextReport(int before) {
    if (!WaitUntil([&] { return Reported().first > before; }, 30000)) return L"<none>";
    return Reported().second;
  }

  void Expand(int index) {
    std::vector<HTREEITEM> handles = TreeHandles(tree_);
    ASSERT_LT(static_cast<size_t>(index), handles.size());
    DWORD_PTR r = 0;
    SendMessageTimeoutW(tree_, TVM_EXPAND, TVE_EXPAND,
                        reinterpret_cast<LPARAM>(handles[static_cast<size_t>(index)]),
                        SMTO_ABORTIFHUNG, 60000, &r);
  }

  std::wstring base_;
  std::wstring pick_;
  std::optional<Process> host_;
  HWND window_ = nullptr;
  HWND tree_ = nullptr;
  HWND combo_ = nullptr;
};

TEST_F(ShellFolderTreeTest, OffersTheDesktopMyComputerAndWritableDrivesOnly) {
  ASSERT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_CDROM))
      << "the test bed declares E: a CD-ROM drive";
  const std::wstring desktop = ShellName(CSIDL_DESKTOP);
  const std::wstring computer = ShellName(CSIDL_DRIVES);
  const std::wstring recycleBin = ShellName(CSIDL_BITBUCKET);
  const std::wstring controlPanel = ShellName(CSIDL_CONTROLS);
  // The shell lists what the tree must leave out.
  ASSERT_TRUE(Contains(ShellFolders(CSIDL_DESKTOP), recycleBin)) << recycleBin;
  const std::vector<std::wstring> shellDrives = ShellFolders(CSIDL_DRIVES);
  ASSERT_TRUE(Contains(shellDrives, controlPanel)) << controlPanel;

  std::vector<TreeItem> items = ReadTree(*host_, tree_);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].text, desktop);
  EXPECT_TRUE(items[0].expanded);
  EXPECT_TRUE(items[0].selected);
  for (size_t i = 1; i < items.size(); ++i) EXPECT_GT(items[i].depth, 0) << "one root";
  const int computerIndex = Find(items, computer, 1);
  ASSERT_GE(computerIndex, 0) << "no " << U8(computer) << " under the desktop";
  EXPECT_EQ(Find(items, recycleBin, 1), -1);
  EXPECT_TRUE(ChildrenOf(items, computerIndex).empty()) << "My Computer read before expanding";

  Expand(computerIndex);
  items = ReadTree(*host_, tree_);
  const std::vector<std::wstring> drives = ChildrenOf(items, computerIndex);
  EXPECT_FALSE(Contains(drives, controlPanel));
  int fixed = 0;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    const UINT type = GetDriveTypeW(root);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) continue;
    const std::wstring mark = std::wstring(L"(") + letter + L":)";
    auto named = [&](const std::vector<std::wstring>& names) {
      for (const auto& n : names)
        if (n.find(mark) != std::wstring::npos) return true;
      return false;
    };
    if (!named(shellDrives)) {
      // The shell does not list a drive whose volume it cannot read (the test bed's small tmpfs
      // drive); the tree does not offer it either.
      EXPECT_FALSE(named(drives)) << char(letter);
      continue;
    }
    const bool offered = type != DRIVE_CDROM && type != DRIVE_REMOVABLE;
    EXPECT_EQ(named(drives), offered) << char(letter) << ": drive type " << type;
    fixed += type == DRIVE_FIXED;
  }
  EXPECT_GT(fixed, 0);
  // Nor is the CD-ROM drive browsed to by its path.
  const auto [reports, path] = Reported();
  EXPECT_FALSE(Browse(L"E:\\"));
  EXPECT_EQ(Reported().first, reports);
}

TEST_F(ShellFolderTreeTest, BrowsingSelectsTheFolderShowsItsPathAndExpandsLazily) {
  const int before = Reported().first;
  ASSERT_TRUE(Browse(pick_));
  EXPECT_TRUE(SamePath(NextReport(before), pick_)) << U8(Reported().second);
  EXPECT_TRUE(SamePath(ComboBoxExText(combo_), pick_)) << U8(ComboBoxExText(combo_));
  // Browsing to the folder already selected reports it again.
  ASSERT_TRUE(Browse(pick_));
  EXPECT_EQ(Reported().first, before + 2);
  EXPECT_TRUE(SamePath(Reported().second, pick_));

  std::vector<TreeItem> items = ReadTree(*host_, tree_);
  const int picked = SelectedIndex(items);
  ASSERT_GE(picked, 0);
  EXPECT_EQ(items[static_cast<size_t>(picked)].text, L"pick");
  EXPECT_EQ(items[static_cast<size_t>(picked) - 1].text, L"qm_shelltree");
  EXPECT_TRUE(items[static_cast<size_t>(picked) - 1].expanded);
  EXPECT_TRUE(ChildrenOf(items, picked).empty()) << "children read before expanding";

  Expand(picked);
  items = ReadTree(*host_, tree_);
  EXPECT_EQ(ChildrenOf(items, picked), std::vector<std::wstring>{L"inner"});
  EXPECT_EQ(Find(items, L"deep", items[static_cast<size_t>(picked)].depth + 2), -1);

  // A folder that does not exist is not browsed to, and nothing is reported.
  const int reports = Reported().first;
  EXPECT_FALSE(Browse(base_ + L"\\missing"));
  EXPECT_EQ(Reported().first, reports);
  EXPECT_EQ(SelectedIndex(ReadTree(*host_, tree_)), picked);
}

TEST_F(ShellFolderTreeTest, TheDropDownAndTheTreeFollowEachOther) {
  int before = Reported().first;
  ASSERT_TRUE(Browse(pick_));
  ASSERT_TRUE(SamePath(NextReport(before), pick_));
  const std::wstring desktop = ShellName(CSIDL_DESKTOP);
  const std::wstring computer = ShellName(CSIDL_DRIVES);
  std::vector<std::wstring> lines = ComboBoxExLines(*host_, combo_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], desktop);
  EXPECT_EQ(lines[1], computer);
  EXPECT_TRUE(SamePath(lines[2], pick_)) << U8(lines[2]);

  // My Computer is no folder of the file system: the path reported is empty.
  before = Reported().first;
  ChooseComboBoxExLine(combo_, 1);
  EXPECT_EQ(NextReport(before), L"");
  std::vector<TreeItem> items = ReadTree(*host_, tree_);
  ASSERT_GE(SelectedIndex(items), 0);
  EXPECT_EQ(items[static_cast<size_t>(SelectedIndex(items))].text, computer);
  EXPECT_EQ(ComboBoxExText(combo_), computer);
  EXPECT_EQ(ComboBoxExLines(*host_, combo_), (std::vector<std::wstring>{desktop, computer}));

  // The desktop is a folder of the file system as well.
  wchar_t desktopDir[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktopDir), S_OK);
  before = Reported().first;
  ChooseComboBoxExLine(combo_, 0);
  EXPECT_TRUE(SamePath(NextReport(before), desktopDir)) << U8(Reported().second);
  items = ReadTree(*host_, tree_);
  EXPECT_EQ(SelectedIndex(items), 0);

  // A click in the tree puts the folder's path into the drop-down.
  size_t picked = 0;
  while (picked < items.size() && items[picked].text != L"pick") ++picked;
  ASSERT_LT(picked, items.size());
  before = Reported().first;
  SelectTreeItem(tree_, TreeHandles(tree_)[picked]);
  EXPECT_TRUE(SamePath(NextReport(before), pick_)) << U8(Reported().second);
  EXPECT_TRUE(SamePath(ComboBoxExText(combo_), pick_)) << U8(ComboBoxExText(combo_));
}

TEST_F(ShellFolderTreeTest, APathTypedIntoTheDropDownIsBrowsedToAfterEnter) {
  const std::wstring inner = pick_ + L"\\inner";
  auto edit = reinterpret_cast<HWND>(SendMessageW(combo_, CBEM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(edit, nullptr);
  const int before = Reported().first;
  SetEditText(edit, inner);
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(SamePath(NextReport(before), inner)) << U8(Reported().second);
  std::vector<TreeItem> items = ReadTree(*host_, tree_);
  ASSERT_GE(SelectedIndex(items), 0);
  EXPECT_EQ(items[static_cast<size_t>(SelectedIndex(items))].text, L"inner");
}

}  // namespace
}  // namespace qm::gui
