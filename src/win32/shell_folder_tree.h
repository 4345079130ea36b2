// The folder picker of the destination window: a tree of the shell's namespace (the desktop at
// the root, My Computer, drives, folders, with the system's icons) and a drop-down linked to
// it. Only folders are shown, each folder's children are read from the shell when it is first
// expanded, and places where nothing can be installed are left out: the Recycle Bin anywhere;
// under My Computer the Control Panel and every read-only, removable or CD-ROM drive.
//
// The tree reads its folders again when asked (Refresh, and F5 in the tree), so folders made or
// removed meanwhile appear and go; and it makes a new folder in the selected one, whose name the
// user then types in the tree.
//
// The owner forwards its WM_NOTIFY and WM_COMMAND messages; the pair reports every change of
// the selected folder. COM must be initialised (apartment-threaded) on the calling thread.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::win32 {

class ShellFolderTree {
 public:
  ShellFolderTree() = default;
  ShellFolderTree(const ShellFolderTree&) = delete;
  ShellFolderTree& operator=(const ShellFolderTree&) = delete;
  ~ShellFolderTree();

  // Creates the tree and the drop-down on `parent`. The rectangles are left, top, right and
  // bottom in design pixels (scaled like every other control); the drop-down's list opens below
  // its rectangle. The desktop is expanded and selected.
  void Create(HWND parent, int treeId, int comboId, RECT treeDesignRect, RECT comboDesignRect,
              HFONT font);
  HWND tree() const { return tree_; }
  HWND combo() const { return combo_; }

  // Expands the folder's ancestors and selects the folder. False (and nothing selected anew)
  // when the path names no folder of the tree, such as a folder on a CD-ROM drive.
  bool BrowseTo(const std::string& utf8Path);
  // The file-system path of the selected folder, "" for a virtual folder such as My Computer.
  std::string SelectedPath() const;

  // Reads the subfolders of every folder read so far again: new ones appear in their place,
  // removed ones go. What is expanded stays; the selection is not reported as the user's.
  void Refresh();
  // A folder can be made in the selected one: it is a folder of the file system.
  bool CanMakeFolder() const { return !SelectedPath().empty(); }
  // Makes "New folder" (or "New folder (2)" and so on) in the selected folder, selects it and
  // opens its name for editing; the name the user gives renames the folder. False (after a
  // message) when no folder could be made there.
  bool NewFolder();

  // Called with SelectedPath() after every change of the selected folder by the user, and after
  // every successful BrowseTo, even to the folder already selected.
  std::function<void(const std::string& path)> onPathChanged;

  // The owner passes every WM_NOTIFY and WM_COMMAND here; true when it came from the pair, and
  // the owner then returns `result` (0 for a command).
  bool HandleNotify(const NMHDR* hdr, LRESULT* result = nullptr);
  bool HandleCommand(WPARAM wp, LPARAM lp);

 private:
  struct PidlFree {
    void operator()(ITEMIDLIST* pidl) const { CoTaskMemFree(pidl); }
  };
  using Pidl = std::unique_ptr<ITEMIDLIST, PidlFree>;

  // One folder of the tree; the tree item's data points to it.
  struct Node {
    Pidl pidl;         // absolute
    std::wstring key;  // its parsing name inside its parent folder
    HTREEITEM item = nullptr;
    int image = 0;
    int openImage = 0;
    std::wstring name;
    bool enumerated = false;
  };

  static LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                    DWORD_PTR self);

  // A subfolder as the shell lists it.
  struct Child {
    Pidl absolute;
    std::wstring key;
    SFGAOF attributes = 0;
  };

  Node* AddNode(Node* parent, Child child, HTREEITEM after = TVI_LAST);
  // The node's child folders as the shell has them now, filtered and in the shell's order.
  std::vector<Child> ReadChildren(Node* node);
  // Reads the node's child folders from the shell once.
  void Enumerate(Node* node);
  // Reads the child folders of a node read before again, and so on down the folders read.
  void Reread(Node* node);
  void RemoveNode(Node* node);
  std::vector<Node*> ChildNodes(const Node* node) const;
  void SetHasChildren(const Node* node, bool hasChildren);
  bool Offered(const Node* parent, const std::wstring& parsingName, const ITEMIDLIST* absolute,
               SFGAOF attributes) const;
  // The name the user typed for the folder being named; the folder is renamed to it, or the
  // user is told why not and types again.
  void RenameEdited(const std::wstring& name);
  bool Same(const ITEMIDLIST* a, const ITEMIDLIST* b) const;
  Node* NodeOf(HTREEITEM item) const;
  Node* SelectedNode() const;
  void Select(Node* node);
  void SelectionChanged();
  void FillCombo(Node* selected);
  void ComboChosen();
  std::string PathOf(const Node* node) const;

  HWND tree_ = nullptr;
  HWND combo_ = nullptr;
  IShellFolder* desktop_ = nullptr;
  Pidl myComputer_;
  Pidl controlPanel_;
  Pidl recycleBin_;
  std::vector<std::unique_ptr<Node>> nodes_;
  Node* desktopNode_ = nullptr;
  Node* computerNode_ = nullptr;  // My Computer, when the desktop shows it
  Node* reported_ = nullptr;      // the selection last reported
  bool choicePending_ = false;    // a line chosen in the drop-down waits to be browsed to
  std::wstring typed_;            // a path typed into the drop-down's edit, browsed to after Enter
  bool refreshing_ = false;       // selection changes are the tree's own, not the user's
  Node* naming_ = nullptr;        // the new folder whose name the user may type
  std::wstring edited_;           // the name typed for it, waiting to be applied
};

}  // namespace qm::win32
