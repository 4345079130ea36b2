// The catalogue tree control: one tree-view item per catalogue node, whose item data is the
// node's absolute index. Items are made as they are needed: the root level at first, a
// category's children when it is first expanded (by the user, the keyboard or Reveal), so a
// large catalogue costs no more at start than its top level. The owner forwards its WM_NOTIFY
// messages; the control reports selection changes, expansions and activations (double click or
// Enter) as events.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <vector>

#include "catalogue/model.h"

namespace qm::win32 {

class TreeView {
 public:
  TreeView() = default;
  TreeView(const TreeView&) = delete;
  TreeView& operator=(const TreeView&) = delete;

  // Creates the control at a design-pixel position.
  void Create(HWND parent, int id, int x, int y, int w, int h, HFONT font);
  HWND hwnd() const { return hwnd_; }

  // Shows the catalogue tree (which must stay as it is while the control lives): makes the
  // items of the root level.
  void Fill(const catalogue::CatalogueTree& tree);
  // Nodes of the catalogue tree, whether their items are made or not.
  size_t Count() const { return items_.size(); }
  void SetImageList(HIMAGELIST images);

  // Absolute index of the selected node, -1 when none is selected.
  int Selected() const;
  // The one way to a node: makes the items on the way to node `index`, expands the categories
  // above it (those alone) and selects it.
  void Reveal(int index);
  // Collapses node `index` and all its descendants.
  void CollapseAll(int index);
  // The image shown for node `index`, selected or not.
  void SetNodeImage(int index, int image);

  // Events.
  std::function<void()> onSelect;
  std::function<void(int index, bool expanded)> onExpanded;
  std::function<void()> onActivate;  // double click or Enter; the tree still expands itself

  // The owner passes every WM_NOTIFY here; true when it came from this control.
  bool HandleNotify(const NMHDR* hdr);

 private:
  static LRESULT CALLBACK KeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                  DWORD_PTR self);
  HTREEITEM Item(int index) const;
  // Makes the item of node `index` as the last child of `parent`.
  void MakeItem(int index, HTREEITEM parent);
  // Makes the items of the children of node `index` (-1: the root level), once.
  void MakeChildren(int index);
  bool HasChildren(int index) const { return end_[static_cast<size_t>(index)] > index + 1; }

  HWND hwnd_ = nullptr;
  const catalogue::CatalogueTree* tree_ = nullptr;
  std::vector<HTREEITEM> items_;  // by absolute index; null until made
  // One past the node's last descendant: the children of node i are i + 1, then end_[i + 1],
  // and so on up to end_[i].
  std::vector<int> end_;
  std::vector<bool> childrenMade_;
};

}  // namespace qm::win32
