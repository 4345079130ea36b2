#include "win32/shell_folder_tree.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>

#include "install/folder_rules.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

// Work the drop-down asks for after its own notification has been handled.
constexpr UINT kBrowseChosenLine = WM_APP + 0x51;
constexpr UINT kBrowseTypedPath = WM_APP + 0x52;
constexpr UINT kShowSelection = WM_APP + 0x53;
constexpr UINT kRenameEdited = WM_APP + 0x54;

// The name of a folder made with the New folder button, before the user names it.
constexpr wchar_t kNewFolderName[] = L"New folder";

// Room below the drop-down's rectangle for its list.
constexpr int kComboListHeight = 160;

// Class identities of the shell's Control Panel (classic and category view) and Recycle Bin,
// as they appear in parsing names ("::{...}").
constexpr std::array<const wchar_t*, 2> kControlPanelClasses{
    L"::{21EC2020-3AEA-1069-A2DD-08002B30309D}", L"::{26EE0668-A00A-44D7-9371-BEB064C98683}"};
constexpr std::array<const wchar_t*, 1> kRecycleBinClasses{
    L"::{645FF040-5081-101B-9F08-00AA002F954E}"};

template <size_t N>
bool NamesClass(const std::wstring& parsingName, const std::array<const wchar_t*, N>& classes) {
  for (const wchar_t* cls : classes) {
    const size_t n = wcslen(cls);
    if (parsingName.size() >= n &&
        _wcsicmp(parsingName.c_str() + (parsingName.size() - n), cls) == 0)
      return true;
  }
  return false;
}

size_t ItemCount(const ITEMIDLIST* pidl) {
  size_t n = 0;
  for (auto* p = reinterpret_cast<const BYTE*>(pidl);
       reinterpret_cast<const ITEMIDLIST*>(p)->mkid.cb != 0;
       p += reinterpret_cast<const ITEMIDLIST*>(p)->mkid.cb)
    ++n;
  return n;
}

// The parsing name of `child` inside `folder` ("" when the shell gives none).
std::wstring ParsingName(IShellFolder* folder, const ITEMIDLIST* child) {
  STRRET ret{};
  if (FAILED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER | SHGDN_FORPARSING, &ret))) return {};
  wchar_t buf[MAX_PATH];
  if (FAILED(StrRetToBufW(&ret, child, buf, MAX_PATH))) return {};
  return buf;
}

// The type of the drive holding a file-system path, 0 for a path without a drive letter.
UINT DriveTypeOf(const wchar_t* path) {
  if (!path[0] || path[1] != L':') return 0;
  const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
  return GetDriveTypeW(root);
}

}  // namespace

ShellFolderTree::~ShellFolderTree() {
  if (combo_ && IsWindow(combo_)) RemoveWindowSubclass(combo_, ComboProc, 1);
  nodes_.clear();
  if (desktop_) desktop_->Release();
}

void ShellFolderTree::Create(HWND parent, int treeId, int comboId, RECT treeDesignRect,
                             RECT comboDesignRect, HFONT font) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&icc);
  SHGetDesktopFolder(&desktop_);
  auto special = [](int csidl) {
    ITEMIDLIST* pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl))) pidl = nullptr;
    return Pidl(pidl);
  };
  myComputer_ = special(CSIDL_DRIVES);
  controlPanel_ = special(CSIDL_CONTROLS);
  recycleBin_ = special(CSIDL_BITBUCKET);

  const RECT& t = treeDesignRect;
  // Captions can be edited only for a folder just made (TVN_BEGINLABELEDIT refuses the others).
  tree_ = CreateChild(WC_TREEVIEWW, "",
                      WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                          TVS_SHOWSELALWAYS | TVS_EDITLABELS,
                      t.left, t.top, t.right - t.left, t.bottom - t.top, parent, treeId, font,
                      WS_EX_CLIENTEDGE);
  const RECT& c = comboDesignRect;
  combo_ = CreateChild(
      WC_COMBOBOXEXW, "", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
      c.left, c.top, c.right - c.left, c.bottom - c.top + kComboListHeight, parent, comboId, font);
  SetWindowSubclass(combo_, ComboProc, 1, reinterpret_cast<DWORD_PTR>(this));

  Pidl root = special(CSIDL_DESKTOP);
  if (!desktop_ || !root) return;
  SHFILEINFOW info{};
  auto images = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(reinterpret_cast<LPCWSTR>(root.get()), 0, &info, sizeof info,
                     SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  SendMessageW(combo_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));

  Node* desktop = AddNode(nullptr, Child{std::move(root), L"", SFGAO_HASSUBFOLDER});
  Enumerate(desktop);
  SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(desktop->item));
  Select(desktop);
}

ShellFolderTree::Node* ShellFolderTree::AddNode(Node* parent, Child child, HTREEITEM after) {
  auto node = std::make_unique<Node>();
  node->pidl = std::move(child.absolute);
  node->key = std::move(child.key);
  const auto* key = reinterpret_cast<LPCWSTR>(node->pidl.get());
  SHFILEINFOW info{};
  SHGetFileInfoW(key, 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  node->name = info.szDisplayName;
  node->image = info.iIcon;
  info = SHFILEINFOW{};
  SHGetFileInfoW(key, 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
  node->openImage = info.iIcon;

  TVINSERTSTRUCTW ins{};
  ins.hParent = parent ? parent->item : TVI_ROOT;
  ins.hInsertAfter = after;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  ins.item.pszText = node->name.data();
  ins.item.lParam = reinterpret_cast<LPARAM>(node.get());
  ins.item.iImage = node->image;
  ins.item.iSelectedImage = node->openImage;
  ins.item.cChildren = (child.attributes & SFGAO_HASSUBFOLDER) ? 1 : 0;
  node->item = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  if (!parent) desktopNode_ = node.get();
  if (parent == desktopNode_ && Same(node->pidl.get(), myComputer_.get()))
    computerNode_ = node.get();
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

std::vector<ShellFolderTree::Child> ShellFolderTree::ReadChildren(Node* node) {
  HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  IShellFolder* folder = nullptr;
  if (node == desktopNode_) {
    folder = desktop_;
    folder->AddRef();
  } else if (FAILED(desktop_->BindToObject(node->pidl.get(), nullptr, IID_IShellFolder,
                                           reinterpret_cast<void**>(&folder)))) {
    folder = nullptr;
  }
  std::vector<Pidl> listed;
  if (folder) {
    IEnumIDList* list = nullptr;
    // The shell may ask the user something (a network log-in) on behalf of the tree.
    if (folder->EnumObjects(tree_, SHCONTF_FOLDERS, &list) == S_OK && list) {
      ITEMIDLIST* child = nullptr;
      ULONG got = 0;
      while (list->Next(1, &child, &got) == S_OK && child) listed.emplace_back(child);
      list->Release();
    }
    // The shell's own order (the desktop's places first, drives by letter, folders by name).
    std::stable_sort(listed.begin(), listed.end(), [folder](const Pidl& a, const Pidl& b) {
      HRESULT hr = folder->CompareIDs(0, a.get(), b.get());
      return SUCCEEDED(hr) && static_cast<short>(HRESULT_CODE(hr)) < 0;
    });
  }

  std::vector<Child> children;
  for (const Pidl& child : listed) {
    const ITEMIDLIST* relative = child.get();
    SFGAOF attributes =
        SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_READONLY | SFGAO_REMOVABLE | SFGAO_STREAM;
    if (FAILED(folder->GetAttributesOf(1, &relative, &attributes))) attributes = 0;
    Pidl absolute(ILCombine(node->pidl.get(), relative));
    std::wstring key = ParsingName(folder, relative);
    if (!absolute || !Offered(node, key, absolute.get(), attributes)) continue;
    children.push_back(Child{std::move(absolute), std::move(key), attributes});
  }
  if (folder) folder->Release();
  SetCursor(cursor);
  return children;
}

void ShellFolderTree::Enumerate(Node* node) {
  if (node->enumerated) return;
  node->enumerated = true;
  std::vector<Child> children = ReadChildren(node);
  for (Child& child : children) AddNode(node, std::move(child));
  // No expand button for a folder without subfolders.
  if (children.empty()) SetHasChildren(node, false);
}

void ShellFolderTree::SetHasChildren(const Node* node, bool hasChildren) {
  TVITEMW item{};
  item.mask = TVIF_CHILDREN | TVIF_HANDLE;
  item.hItem = node->item;
  item.cChildren = hasChildren ? 1 : 0;
  SendMessageW(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

std::vector<ShellFolderTree::Node*> ShellFolderTree::ChildNodes(const Node* node) const {
  std::vector<Node*> children;
  for (auto item = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(node->item)));
       item; item = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
    if (Node* child = NodeOf(item)) children.push_back(child);
  return children;
}

void ShellFolderTree::RemoveNode(Node* node) {
  std::vector<Node*> gone{node};
  for (size_t i = 0; i < gone.size(); ++i)
    for (Node* child : ChildNodes(gone[i])) gone.push_back(child);
  for (Node* n : gone) {
    if (n == reported_) reported_ = nullptr;
    if (n == computerNode_) computerNode_ = nullptr;
    if (n == naming_) naming_ = nullptr;
  }
  SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(node->item));
  std::erase_if(nodes_, [&](const std::unique_ptr<Node>& n) {
    return std::find(gone.begin(), gone.end(), n.get()) != gone.end();
  });
}

void ShellFolderTree::Reread(Node* node) {
  std::vector<Child> now = ReadChildren(node);
  std::vector<Node*> had = ChildNodes(node);
  auto listed = [&](const std::wstring& key) {
    for (const Child& c : now)
      if (c.key == key) return true;
    return false;
  };
  for (Node* n : had)
    if (!listed(n->key)) RemoveNode(n);
  had = ChildNodes(node);
  // New folders go in at their place in the shell's order: after the folder listed before them.
  HTREEITEM after = TVI_FIRST;
  for (Child& c : now) {
    auto it = std::find_if(had.begin(), had.end(), [&](const Node* n) { return n->key == c.key; });
    if (it == had.end()) {
      after = AddNode(node, std::move(c), after)->item;
      continue;
    }
    Node* existing = *it;
    after = existing->item;
    if (existing->enumerated) {
      Reread(existing);
    } else {
      SetHasChildren(existing, (c.attributes & SFGAO_HASSUBFOLDER) != 0);
    }
  }
  SetHasChildren(node, !now.empty());
}

void ShellFolderTree::Refresh() {
  if (!desktopNode_) return;
  refreshing_ = true;
  Reread(desktopNode_);
  refreshing_ = false;
  // A selected folder that went leaves its parent selected, unreported.
  reported_ = SelectedNode();
  FillCombo(reported_);
}

bool ShellFolderTree::NewFolder() {
  Node* parent = SelectedNode();
  const std::string parentPath = PathOf(parent);
  if (!parent || parentPath.empty()) return false;
  std::wstring base = Wide(parentPath);
  if (base.back() != L'\\') base += L'\\';
  std::wstring name = kNewFolderName;
  for (int n = 2; GetFileAttributesW((base + name).c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
    name = std::wstring(kNewFolderName) + L" (" + std::to_wstring(n) + L")";
  if (!CreateDirectoryW((base + name).c_str(), nullptr)) {
    const DWORD error = GetLastError();
    std::string text = "A new folder cannot be made in " + parentPath + ".";
    if (error == ERROR_ACCESS_DENIED)
      text += "\r\n\r\nYou do not have the rights to make a folder there.";
    ShowMessage(GetAncestor(tree_, GA_ROOT), text, MB_ICONERROR);
    return false;
  }
  if (parent->enumerated) {
    refreshing_ = true;
    Reread(parent);
    refreshing_ = false;
  } else {
    Enumerate(parent);
  }
  SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent->item));
  Node* made = nullptr;
  for (Node* child : ChildNodes(parent))
    if (_wcsicmp(child->key.c_str(), name.c_str()) == 0) made = child;
  if (!made) return false;
  naming_ = made;
  Select(made);
  SetFocus(tree_);
  SendMessageW(tree_, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(made->item));
  return true;
}

void ShellFolderTree::RenameEdited(const std::wstring& name) {
  Node* node = naming_;
  if (!node || !node->item) return;
  const std::string oldPath = PathOf(node);
  const std::string utf8 = Utf8(name);
  std::optional<std::string> refusal = install::FolderNameRefusal(utf8);
  const size_t slash = oldPath.rfind('\\');
  const std::string newPath =
      slash == std::string::npos ? std::string() : oldPath.substr(0, slash + 1) + utf8;
  if (!refusal && name != node->key) {
    if (oldPath.empty() || newPath.empty()) return;
    if (!MoveFileW(Wide(oldPath).c_str(), Wide(newPath).c_str())) {
      const DWORD error = GetLastError();
      refusal = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                    ? "There is already a folder called \"" + utf8 + "\" here."
                    : "The folder cannot be renamed to \"" + utf8 + "\".";
    }
  }
  if (refusal) {
    ShowMessage(GetAncestor(tree_, GA_ROOT), *refusal, MB_ICONERROR);
    // Another try, starting from what the user typed.
    SetFocus(tree_);
    auto edit = reinterpret_cast<HWND>(
        SendMessageW(tree_, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(node->item)));
    if (edit) {
      SetWindowTextW(edit, name.c_str());
      SendMessageW(edit, EM_SETSEL, 0, -1);
    }
    return;
  }
  naming_ = nullptr;
  if (name == node->key) return;
  // The node now stands for the renamed folder.
  std::wstring wide = Wide(newPath);
  ITEMIDLIST* parsed = nullptr;
  ULONG eaten = 0;
  if (SUCCEEDED(
          desktop_->ParseDisplayName(tree_, nullptr, wide.data(), &eaten, &parsed, nullptr)) &&
      parsed)
    node->pidl.reset(parsed);
  node->key = name;
  SHFILEINFOW info{};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(node->pidl.get()), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_DISPLAYNAME);
  node->name = info.szDisplayName[0] ? info.szDisplayName : name;
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = node->item;
  item.pszText = node->name.data();
  SendMessageW(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  if (node == SelectedNode()) {
    reported_ = node;
    FillCombo(node);
    if (onPathChanged) onPathChanged(PathOf(node));
  }
}

bool ShellFolderTree::Offered(const Node* parent, const std::wstring& parsingName,
                              const ITEMIDLIST* absolute, SFGAOF attributes) const {
  // Files the shell opens as folders (archives) are no place to install into.
  if (!(attributes & SFGAO_FOLDER) || (attributes & SFGAO_STREAM)) return false;
  if (Same(absolute, recycleBin_.get()) || NamesClass(parsingName, kRecycleBinClasses))
    return false;
  if (parent != computerNode_) return true;
  if (attributes & (SFGAO_READONLY | SFGAO_REMOVABLE)) return false;
  if (Same(absolute, controlPanel_.get()) || NamesClass(parsingName, kControlPanelClasses))
    return false;
  // The shell does not mark every CD-ROM drive read-only (Wine marks none); the drive type
  // tells.
  wchar_t path[MAX_PATH];
  if (SHGetPathFromIDListW(absolute, path)) {
    const UINT type = DriveTypeOf(path);
    if (type == DRIVE_CDROM || type == DRIVE_REMOVABLE) return false;
  }
  return true;
}

bool ShellFolderTree::Same(const ITEMIDLIST* a, const ITEMIDLIST* b) const {
  if (!a || !b || !desktop_) return false;
  HRESULT hr = desktop_->CompareIDs(SHCIDS_CANONICALONLY, a, b);
  return SUCCEEDED(hr) && HRESULT_CODE(hr) == 0;
}

ShellFolderTree::Node* ShellFolderTree::NodeOf(HTREEITEM item) const {
  if (!item) return nullptr;
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return nullptr;
  return reinterpret_cast<Node*>(tv.lParam);
}

ShellFolderTree::Node* ShellFolderTree::SelectedNode() const {
  return NodeOf(reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

void ShellFolderTree::Select(Node* node) {
  SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node->item));
  SendMessageW(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node->item));
  // The owner forwards the tree's notification as well; this covers an owner that is not yet
  // ready to.
  SelectionChanged();
}

bool ShellFolderTree::BrowseTo(const std::string& utf8Path) {
  if (!desktop_ || !desktopNode_ || utf8Path.empty()) return false;
  std::wstring path = Wide(utf8Path);
  ITEMIDLIST* parsed = nullptr;
  ULONG eaten = 0;
  if (FAILED(desktop_->ParseDisplayName(tree_, nullptr, path.data(), &eaten, &parsed, nullptr)) ||
      !parsed)
    return false;
  Pidl target(parsed);

  // Down from the desktop, one level of the target at a time, through folders the tree offers.
  std::vector<Node*> chain{desktopNode_};
  const size_t levels = ItemCount(target.get());
  for (size_t level = 1; level <= levels; ++level) {
    Pidl prefix(ILClone(target.get()));
    if (!prefix) return false;
    auto* end = reinterpret_cast<BYTE*>(prefix.get());
    for (size_t i = 0; i < level; ++i) end += reinterpret_cast<ITEMIDLIST*>(end)->mkid.cb;
    reinterpret_cast<ITEMIDLIST*>(end)->mkid.cb = 0;

    Node* node = chain.back();
    Enumerate(node);
    Node* next = nullptr;
    for (auto child = reinterpret_cast<HTREEITEM>(SendMessageW(
             tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(node->item)));
         child && !next; child = reinterpret_cast<HTREEITEM>(SendMessageW(
                             tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
      Node* candidate = NodeOf(child);
      if (candidate && Same(candidate->pidl.get(), prefix.get())) next = candidate;
    }
    if (!next) return false;
    chain.push_back(next);
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(chain[i]->item));
  Node* found = chain.back();
  if (found == reported_) {
    // Every browse is reported, also to the folder already selected: the owner may have
    // changed what it shows since.
    FillCombo(found);
    if (onPathChanged) onPathChanged(PathOf(found));
  }
  Select(found);
  return true;
}

std::string ShellFolderTree::PathOf(const Node* node) const {
  wchar_t path[MAX_PATH];
  if (!node || !SHGetPathFromIDListW(node->pidl.get(), path)) return {};
  return Utf8(path);
}

std::string ShellFolderTree::SelectedPath() const {
  return PathOf(SelectedNode());
}

void ShellFolderTree::SelectionChanged() {
  if (refreshing_) return;
  Node* node = SelectedNode();
  if (!node || node == reported_) return;
  reported_ = node;
  FillCombo(node);
  if (onPathChanged) onPathChanged(PathOf(node));
}

void ShellFolderTree::FillCombo(Node* selected) {
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  int selectedLine = -1;
  int lines = 0;
  auto add = [&](Node* node, int indent, const std::wstring& text) {
    std::wstring shown = text;
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    item.iItem = -1;
    item.pszText = shown.data();
    item.iImage = item.iSelectedImage = node->image;
    item.iIndent = indent;
    item.lParam = reinterpret_cast<LPARAM>(node);
    SendMessageW(combo_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (node == selected) selectedLine = lines;
    ++lines;
  };
  // The standard places, then the selected folder by its path.
  add(desktopNode_, 0, desktopNode_->name);
  if (computerNode_) add(computerNode_, 1, computerNode_->name);
  if (selected && selected != desktopNode_ && selected != computerNode_) {
    bool underComputer = false;
    for (auto item = selected->item; item && !underComputer;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item))))
      underComputer = computerNode_ && item == computerNode_->item;
    const std::string path = PathOf(selected);
    add(selected, underComputer ? 2 : 1, path.empty() ? selected->name : Wide(path));
  }
  SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(selectedLine), 0);
}

void ShellFolderTree::ComboChosen() {
  const LRESULT line = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
  if (line == CB_ERR) return;
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_LPARAM;
  item.iItem = line;
  if (!SendMessageW(combo_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
  auto* node = reinterpret_cast<Node*>(item.lParam);
  if (node && node != SelectedNode()) Select(node);
}

bool ShellFolderTree::HandleNotify(const NMHDR* hdr, LRESULT* result) {
  if (!hdr || !tree_ || (hdr->hwndFrom != tree_ && hdr->hwndFrom != combo_)) return false;
  if (result) *result = 0;
  if (hdr->hwndFrom == tree_) {
    switch (hdr->code) {
      case TVN_BEGINLABELEDITW: {
        // Only the folder just made is named in the tree.
        const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(hdr);
        const bool naming = naming_ && info->item.hItem == naming_->item;
        if (result) *result = naming ? FALSE : TRUE;
        break;
      }
      case TVN_ENDLABELEDITW: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(hdr);
        if (!info->item.pszText) {
          naming_ = nullptr;  // the folder keeps the name it was made with
        } else {
          // Renamed once this notification is over; the tree keeps its caption until then.
          edited_ = info->item.pszText;
          PostMessageW(combo_, kRenameEdited, 0, 0);
        }
        break;
      }
      case TVN_KEYDOWN:
        if (reinterpret_cast<const NMTVKEYDOWN*>(hdr)->wVKey == VK_F5) Refresh();
        break;
      case TVN_ITEMEXPANDINGW: {
        const auto* info = reinterpret_cast<const NMTREEVIEWW*>(hdr);
        if ((info->action & TVE_EXPAND) && info->itemNew.lParam)
          Enumerate(reinterpret_cast<Node*>(info->itemNew.lParam));
        break;
      }
      case TVN_SELCHANGEDW:
        SelectionChanged();
        break;
    }
    return true;
  }
  if (hdr->code == CBEN_ENDEDITW) {
    const auto* edit = reinterpret_cast<const NMCBEENDEDITW*>(hdr);
    if (edit->iWhy == CBENF_RETURN) {
      typed_ = edit->szText;
      PostMessageW(combo_, kBrowseTypedPath, 0, 0);
    } else if (edit->iWhy == CBENF_KILLFOCUS || edit->iWhy == CBENF_ESCAPE) {
      PostMessageW(combo_, kShowSelection, 0, 0);
    }
  }
  return true;
}

bool ShellFolderTree::HandleCommand(WPARAM wp, LPARAM lp) {
  if (!combo_ || reinterpret_cast<HWND>(lp) != combo_) return false;
  switch (HIWORD(wp)) {
    case CBN_SELENDOK:
    case CBN_SELCHANGE:
      // Moving through the open list only previews; the closed box's arrow keys choose. One
      // pick may bring both notifications.
      if (!choicePending_ &&
          (HIWORD(wp) == CBN_SELENDOK || !SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0))) {
        choicePending_ = true;
        PostMessageW(combo_, kBrowseChosenLine, 0, 0);
      }
      break;
    case CBN_SELENDCANCEL:
      PostMessageW(combo_, kShowSelection, 0, 0);
      break;
  }
  return true;
}

LRESULT CALLBACK ShellFolderTree::ComboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                            DWORD_PTR self) {
  auto* pair = reinterpret_cast<ShellFolderTree*>(self);
  switch (msg) {
    case kBrowseChosenLine:
      pair->choicePending_ = false;
      pair->ComboChosen();
      return 0;
    case kBrowseTypedPath: {
      std::wstring typed = std::move(pair->typed_);
      if (!pair->BrowseTo(Utf8(typed))) MessageBeep(MB_ICONWARNING);
      pair->FillCombo(pair->SelectedNode());
      return 0;
    }
    case kShowSelection:
      pair->FillCombo(pair->SelectedNode());
      return 0;
    case kRenameEdited: {
      const std::wstring name = std::move(pair->edited_);
      pair->RenameEdited(name);
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, ComboProc, 1);
      pair->combo_ = nullptr;
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace qm::win32
