#include "win32/tree_view.h"

#include <algorithm>

#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

int TreeImage(int index) {
  return index < 0 ? I_IMAGENONE : index;
}

}  // namespace

void TreeView::Create(HWND parent, int id, int x, int y, int w, int h, HFONT font) {
  hwnd_ = CreateChild(WC_TREEVIEWW, "",
                      WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                          TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                      x, y, w, h, parent, id, font, WS_EX_CLIENTEDGE);
  SendMessageW(hwnd_, TVM_SETINDENT, static_cast<WPARAM>(Scale(19)), 0);
  SetWindowSubclass(hwnd_, KeyProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TreeView::Fill(const catalogue::CatalogueTree& tree) {
  const size_t n = tree.nodes.size();
  items_.assign(n, nullptr);
  depth_.assign(n, 0);
  hasChildren_.assign(n, false);
  int deepest = 0;
  for (size_t i = 0; i < n; ++i) {
    const int parent = tree.nodes[i].parent;
    if (parent < 0) continue;
    depth_[i] = depth_[static_cast<size_t>(parent)] + 1;
    hasChildren_[static_cast<size_t>(parent)] = true;
    deepest = std::max(deepest, depth_[i]);
  }
  // One level after the other, siblings in their order: the tree comes out the same, and the
  // control, which looks a parent up among the items in the order they were made, finds it
  // among the few made before. Made in tree order, a large catalogue took time that grew with
  // the square of its size.
  for (int level = 0; level <= deepest; ++level) {
    for (size_t i = 0; i < n; ++i) {
      if (depth_[i] != level) continue;
      const catalogue::TreeNode& node = tree.nodes[i];
      std::wstring text = Wide(node.text);
      TVINSERTSTRUCTW ins{};
      ins.hParent = node.parent < 0 ? TVI_ROOT : items_[static_cast<size_t>(node.parent)];
      ins.hInsertAfter = TVI_LAST;
      ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
      ins.item.pszText = text.data();
      ins.item.lParam = static_cast<LPARAM>(i);
      ins.item.iImage = TreeImage(node.imageIndex);
      ins.item.iSelectedImage = TreeImage(node.selectedIndex);
      items_[i] = reinterpret_cast<HTREEITEM>(
          SendMessageW(hwnd_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    }
  }
}

void TreeView::SetImageList(HIMAGELIST images) {
  SendMessageW(hwnd_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
}

HTREEITEM TreeView::Item(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int TreeView::Selected() const {
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(hwnd_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return -1;
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!SendMessageW(hwnd_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return -1;
  return static_cast<int>(tv.lParam);
}

void TreeView::Select(int index) {
  if (HTREEITEM item = Item(index))
    SendMessageW(hwnd_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

void TreeView::SelectExpanded(int index) {
  if (!Item(index)) return;
  // Only nodes with children can open; the others are left alone, which saves the control a
  // look-up for each of them.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!hasChildren_[i]) continue;
    const auto handle = reinterpret_cast<LPARAM>(items_[i]);
    const UINT before = static_cast<UINT>(
        SendMessageW(hwnd_, TVM_GETITEMSTATE, static_cast<WPARAM>(handle), TVIS_EXPANDED));
    SendMessageW(hwnd_, TVM_EXPAND, TVE_EXPAND, handle);
    const UINT after = static_cast<UINT>(
        SendMessageW(hwnd_, TVM_GETITEMSTATE, static_cast<WPARAM>(handle), TVIS_EXPANDED));
    // The control reports only a node's first expansion made this way; the owner must hear of
    // every one.
    if (!(before & TVIS_EXPANDED) && (after & TVIS_EXPANDED) && onExpanded)
      onExpanded(static_cast<int>(i), true);
  }
  Select(index);
}

void TreeView::CollapseAll(int index) {
  if (!Item(index)) return;
  // The node and its descendants follow each other in tree order; those with children close.
  const auto first = static_cast<size_t>(index);
  for (size_t i = first; i < items_.size() && (i == first || depth_[i] > depth_[first]); ++i)
    if (hasChildren_[i])
      SendMessageW(hwnd_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(items_[i]));
}

void TreeView::SetNodeImage(int index, int image) {
  HTREEITEM handle = Item(index);
  if (!handle) return;
  TVITEMW item{};
  item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  item.hItem = handle;
  item.iImage = item.iSelectedImage = image;
  SendMessageW(hwnd_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  InvalidateRect(hwnd_, nullptr, TRUE);
}

bool TreeView::HandleNotify(const NMHDR* hdr) {
  if (hdr->hwndFrom != hwnd_) return false;
  switch (hdr->code) {
    case TVN_SELCHANGEDW:
      if (onSelect) onSelect();
      break;
    case TVN_ITEMEXPANDEDW: {
      const auto* info = reinterpret_cast<const NMTREEVIEWW*>(hdr);
      if (onExpanded)
        onExpanded(static_cast<int>(info->itemNew.lParam), (info->action & TVE_EXPAND) != 0);
      break;
    }
    case NM_DBLCLK:
      if (onActivate) onActivate();
      break;
  }
  return true;
}

LRESULT CALLBACK TreeView::KeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                   DWORD_PTR self) {
  if (msg == WM_CHAR && wp == VK_RETURN) {
    auto* tree = reinterpret_cast<TreeView*>(self);
    if (tree->onActivate) tree->onActivate();
    return 0;
  }
  if (msg == WM_GETDLGCODE && lp) {
    // Enter belongs to the tree (it starts the install command), not to the window's keyboard
    // handling, which would take it for a default button.
    const auto* key = reinterpret_cast<const MSG*>(lp);
    if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
      return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTMESSAGE;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace qm::win32
