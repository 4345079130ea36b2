/*
 * Shows a catalogue tree in a Win32 tree-view control and makes its items lazily. Fill works out,
 * for each node index, where its subtree ends in the parent-first node array, and makes only
 * top-level items; a node's children get items the first time it expands or is revealed, tracked
 * by childrenMade_. Each item's lParam holds its node index, which is how the selection and
 * notifications map back to the catalogue. Create must run before Fill, and the owner forwards
 * WM_NOTIFY to HandleNotify, which reports through onSelect, onExpanded and onActivate.
 */
#include "win32/tree_view.h"

#include <algorithm>

#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {

int TreeImage(int index) {
  // A negative index means the node has no icon.
  return index < 0 ? I_IMAGENONE : index;
}

}  // namespace

void TreeView::Create(HWND parent, int id, int x, int y, int w, int h, HFONT font) {
  hwnd_ = CreateChild(WC_TREEVIEWW, "",
                      WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                          TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                      x, y, w, h, parent, id, font, WS_EX_CLIENTEDGE);
  SendMessageW(hwnd_, TVM_SETINDENT, static_cast<WPARAM>(Scale(19)), 0);
  // The object's address is the subclass reference data, through which KeyProc reaches the
  // callbacks.
  SetWindowSubclass(hwnd_, KeyProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TreeView::Fill(const catalogue::CatalogueTree& tree) {
  tree_ = &tree;
  const size_t n = tree.nodes.size();
  items_.assign(n, nullptr);
  childrenMade_.assign(n, false);
  // Nodes come parents first, each followed by its descendants: walked from the end, every
  // node's subtree is complete when its parent takes it in.
  end_.resize(n);
  // Example: nodes 0 (top), 1 (child of 0), 2 (child of 1), 3 (top) give end_ 3, 3, 3, 4, so node
  // 0's subtree is 0 to 2 and its next sibling is 3.
  for (size_t i = n; i-- > 0;) {
    end_[i] = std::max(end_[i], static_cast<int>(i) + 1);
    const int parent = tree.nodes[i].parent;
    if (parent >= 0)
      end_[static_cast<size_t>(parent)] = std::max(end_[static_cast<size_t>(parent)], end_[i]);
  }
  // -1 stands for the invisible root: the whole array, under TVI_ROOT.
  MakeChildren(-1);
}

void TreeView::MakeItem(int index, HTREEITEM parent) {
  const catalogue::TreeNode& node = tree_->nodes[static_cast<size_t>(index)];
  std::wstring text = Wide(node.text);
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  ins.item.pszText = text.data();
  // The node index stored here is what Selected and the notifications read back.
  ins.item.lParam = static_cast<LPARAM>(index);
  ins.item.iImage = ins.item.iSelectedImage = TreeImage(node.imageIndex);
  // The button shows before the children's items are made.
  ins.item.cChildren = HasChildren(index) ? 1 : 0;
  items_[static_cast<size_t>(index)] = reinterpret_cast<HTREEITEM>(
      SendMessageW(hwnd_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

void TreeView::MakeChildren(int index) {
  int first = 0, end = static_cast<int>(items_.size());
  HTREEITEM parent = TVI_ROOT;
  if (index >= 0) {
    const auto i = static_cast<size_t>(index);
    // Nothing to do when the children were already made, or when the node itself has no item yet
    // because its parent never opened.
    if (childrenMade_[i] || !items_[i]) return;
    childrenMade_[i] = true;
    first = index + 1;
    end = end_[i];
    parent = items_[i];
  }
  // Each step jumps to the child's end_, its next sibling, skipping grandchildren: in the example
  // above -1 makes items for 0 and 3 only.
  for (int child = first; child < end; child = end_[static_cast<size_t>(child)])
    MakeItem(child, parent);
}

void TreeView::SetImageList(HIMAGELIST images) {
  SendMessageW(hwnd_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
}

HTREEITEM TreeView::Item(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int TreeView::Selected() const {
  // The caret item is the selected one; -1 when there is none or its data cannot be read.
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(hwnd_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return -1;
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!SendMessageW(hwnd_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return -1;
  return static_cast<int>(tv.lParam);
}

void TreeView::Reveal(int index) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
  std::vector<int> way;  // the categories above the node, the lowest first
  for (int p = tree_->nodes[static_cast<size_t>(index)].parent; p >= 0;
       p = tree_->nodes[static_cast<size_t>(p)].parent)
    way.push_back(p);
  // From the topmost ancestor down: top-level items exist after Fill, and each MakeChildren gives
  // the next ancestor its item before it is expanded.
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    MakeChildren(*it);
    const auto handle = reinterpret_cast<LPARAM>(items_[static_cast<size_t>(*it)]);
    const UINT before = static_cast<UINT>(
        SendMessageW(hwnd_, TVM_GETITEMSTATE, static_cast<WPARAM>(handle), TVIS_EXPANDED));
    // Already open ancestors are skipped, so onExpanded is called only for those this loop opens.
    if (before & TVIS_EXPANDED) continue;
    SendMessageW(hwnd_, TVM_EXPAND, TVE_EXPAND, handle);
    const UINT after = static_cast<UINT>(
        SendMessageW(hwnd_, TVM_GETITEMSTATE, static_cast<WPARAM>(handle), TVIS_EXPANDED));
    // The control reports only a node's first expansion made this way; the owner must hear of
    // every one.
    if ((after & TVIS_EXPANDED) && onExpanded) onExpanded(*it, true);
  }
  // Selecting raises TVN_SELCHANGED, which reaches onSelect through HandleNotify.
  if (HTREEITEM item = Item(index))
    SendMessageW(hwnd_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

void TreeView::CollapseAll(int index) {
  if (!Item(index)) return;
  // The node and its descendants follow each other in tree order; those whose children have
  // items close.
  for (int i = index; i < end_[static_cast<size_t>(index)]; ++i)
    if (childrenMade_[static_cast<size_t>(i)])
      SendMessageW(hwnd_, TVM_EXPAND, TVE_COLLAPSE,
                   reinterpret_cast<LPARAM>(items_[static_cast<size_t>(i)]));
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
  // Notifications of other windows are left to the owner; every one from this tree counts as
  // handled, even those ignored.
  if (hdr->hwndFrom != hwnd_) return false;
  switch (hdr->code) {
    case TVN_SELCHANGEDW:
      if (onSelect) onSelect();
      break;
    case TVN_ITEMEXPANDINGW: {
      // However a category opens (a click, the keyboard, a message), its children are there.
      const auto* info = reinterpret_cast<const NMTREEVIEWW*>(hdr);
      // Collapses are ignored, and MakeChildren does nothing for a node already filled.
      if (info->action & TVE_EXPAND) MakeChildren(static_cast<int>(info->itemNew.lParam));
      break;
    }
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
  // Enter is consumed here and never reaches the control.
  if (msg == WM_CHAR && wp == VK_RETURN) {
    auto* tree = reinterpret_cast<TreeView*>(self);
    if (tree->onActivate) tree->onActivate();
    return 0;
  }
  // lp is non-null only when the query concerns a particular message.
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
