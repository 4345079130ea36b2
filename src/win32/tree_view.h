// The catalogue tree control: one tree-view item per catalogue node, whose item data is the
// node's absolute index. The owner forwards its WM_NOTIFY messages; the control reports
// selection changes, expansions and activations (double click or Enter) as events.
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

  // Adds every node of the catalogue tree (the control shows nothing else).
  void Fill(const catalogue::CatalogueTree& tree);
  size_t Count() const { return items_.size(); }
  void SetImageList(HIMAGELIST images);

  // Absolute index of the selected node, -1 when none is selected.
  int Selected() const;
  // Selects node `index` as the caret, without expanding anything.
  void Select(int index);
  // Expands the whole tree and selects node `index`.
  void SelectExpanded(int index);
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

  HWND hwnd_ = nullptr;
  std::vector<HTREEITEM> items_;  // by absolute index
  std::vector<int> depth_;        // 0 at the root level
  std::vector<bool> hasChildren_;
};

}  // namespace qm::win32
