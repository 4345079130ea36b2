// The catalogue model: one entry per tree node, the tree itself, and the catalogue settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/chunked_array.h"
#include "catalogue/kept_text.h"
#include "catalogue/texts.h"

namespace qm::catalogue {

// One category or program. The loader gives new entries the program or category defaults. Its
// texts are kept by the catalogue's arena (Catalogue::texts), so a copy of an entry is good for
// as long as the catalogue lives.
struct MenuDataRec {
  Text Size;
  Text DiscNo;
  Text ArchivePassword;
  Text Description;
  Text Note;
  Text InstallPath;
  Text ProgramFile;
  Text MoreFile;
  bool IsCategory = false;
  int32_t IconIndex = 0;
  int32_t ExpandedIconIndex = 0;
  Text Script;
  Text Custom1, Custom2, Custom3, Custom4, Custom5;
  std::optional<TextList> Screenshots;  // absent when the catalogue gave none
  Text ActionCaption;

  bool operator==(const MenuDataRec&) const = default;
};

// The catalogue array: entries by index. The last entry is a whole record, the loader's to fill;
// once the next one is appended, an entry is packed: only its fields that differ from the
// loader's defaults are stored, each as a view of its text, so a catalogue costs a few dozen
// bytes for each entry. A packed entry read through operator[] (or Catalogue::Entry) is unpacked
// into a record that is kept from then on, so references stay good for the array's life, and a
// write through the non-const operator[] goes to that record and is seen by every later read.
// Get reads an entry without keeping a record, for passes over the whole array.
class MenuDataType {
 public:
  using value_type = MenuDataRec;

  size_t size() const { return packed_.size() + (hasLast_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  const MenuDataRec& operator[](size_t i) const;
  MenuDataRec& operator[](size_t i);
  const MenuDataRec& back() const { return (*this)[size() - 1]; }
  MenuDataRec& back() { return (*this)[size() - 1]; }
  // Entry `i` by value, without keeping a record of it.
  MenuDataRec Get(size_t i) const;

  // Appends an entry with default fields; the reference is valid until the next append.
  MenuDataRec& emplace_back();
  // Appends an entry with the loader's defaults for a new category or program: the size last
  // given to SetUnknownSize, no disc ("-"), no password ("-" for a program), the install path
  // "Temp\" and the action "Install". Valid until the next append.
  MenuDataRec& AppendNew(bool category);
  void push_back(const MenuDataRec& e) { emplace_back() = e; }
  // Appends default entries or drops entries from the end.
  void resize(size_t n);
  void clear() { *this = MenuDataType(); }
  // The size of the entries appended from now on ("? " and the interface text MB as it stands):
  // packed entries with that size do not store it.
  void SetUnknownSize(Text unknown);

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MenuDataRec;
    using difference_type = std::ptrdiff_t;
    using pointer = const MenuDataRec*;
    using reference = const MenuDataRec&;
    const_iterator() = default;
    const_iterator(const MenuDataType* a, size_t i) : a_(a), i_(i) {}
    reference operator*() const { return (*a_)[i_]; }
    pointer operator->() const { return &(*a_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const MenuDataType* a_ = nullptr;
    size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  // A packed entry: which fields are stored (bits by field: the texts, the screenshot list,
  // the two icon indexes when they are not 0, the category flag) and where its stored values
  // begin.
  struct Packed {
    uint32_t first;
    uint32_t stored;
  };
  // A stored value: the bytes of a text, the items of a screenshot list, or an icon index (in
  // `size`).
  struct Value {
    const void* data;
    size_t size;
  };

  // Packs the last entry.
  void PackLast();
  // The unknown size entry `i` was given.
  Text UnknownSizeOf(size_t i) const;
  MenuDataRec Unpack(size_t i) const;
  // The kept record of packed entry `i`, made on first use.
  MenuDataRec& Kept(size_t i) const;

  ChunkedArray<Packed> packed_;  // every entry but the last
  ChunkedArray<Value> values_;
  MenuDataRec last_;
  bool hasLast_ = false;
  // The unknown sizes, each with the first entry it was given to.
  std::vector<std::pair<size_t, Text>> unknownSizes_;
  // Records of packed entries that were read or written, by entry index; the deque keeps their
  // addresses.
  mutable std::deque<MenuDataRec> kept_;
  mutable std::unordered_map<size_t, size_t> keptOf_;
};

// Initial length of the catalogue array; it doubles whenever an entry would not fit. Elements
// past the entries the loader created are empty; they are not stored.
constexpr size_t kInitialMenuDataLength = 150;

// A node of the category and program tree. Nodes are stored in absolute-index order (a walk of
// the whole tree, parents before their children), which is also the order they are created in,
// since every node is appended as the last child of a node on the tree's last branch.
struct TreeNode {
  Text text;
  int parent = -1;      // index of the parent node, -1 at the root level
  int imageIndex = -1;  // the node's image, selected or not; -1 for none
};

struct CatalogueTree {
  ChunkedArray<TreeNode> nodes;
  int Add(Text text, int parent) {
    nodes.push_back(TreeNode{text, parent, -1});
    return static_cast<int>(nodes.size()) - 1;
  }
  size_t Count() const { return nodes.size(); }
};

struct CatalogueSettings {
  bool CatalogueEncrypted = false;
  std::string ArchiveDir = "Data";
  std::string ArchivePrefix = "Data\\";
  std::string MoreDir = "More";
  std::string MorePrefix = "More\\";
  std::string ResourceFile;
  std::string ResourcePassword;
  bool ShowCustom1 = false, ShowCustom2 = false, ShowCustom3 = false, ShowCustom4 = false,
       ShowCustom5 = false;
  bool ShowDiscNo = true;
  bool ShowScreenshots = true;
  bool ShowMore = true;
  std::string StartupScript;
  std::string ExitScript;
};

// What the loader sets on the main window and the application directly. Fields left empty
// (std::nullopt) were not set by the catalogue.
struct WindowTexts {
  std::string titleCaption;                  // the TITLE element, before start-up completes it
  std::string handle;                        // the HANDLE element as written (single "&")
  std::optional<std::string> taskbarName;    // TASKBARNAME, replaces the application title
  std::optional<std::string> exitCaption;    // EXIT of the language section
  std::optional<std::string> searchCaption;  // SEARCHTITLE of the language section
  std::optional<std::string> headline1;      // MAINTITLE
  std::optional<std::string> headline2;      // MAINSUBTITLE
  std::string messages[7];                   // MESSAGE1 to MESSAGE7
  bool iconSection = false;                  // an ICONS section was read: icons are 16 x 16
  std::vector<std::string> iconFiles;        // IconFileList
};

// Everything start-up and the loader produce: the process-wide catalogue state.
struct Catalogue {
  // Keeps the texts of the entries and nodes; copies of the catalogue share it.
  std::shared_ptr<TextArena> texts = std::make_shared<TextArena>();
  MenuDataType MenuData;  // the entries created, in index order
  size_t MenuDataLength = kInitialMenuDataLength;
  CatalogueTree tree;
  CatalogueSettings settings;
  TLanguageQMBasic LanguageTexts;
  WindowTexts window;

  Catalogue() { SetDefaultTexts(LanguageTexts); }
  // The entry of node `index`, or nullptr when no entry was loaded for it (a node of a program
  // element with several NAME lines has none).
  const MenuDataRec* Entry(int index) const;
};

}  // namespace qm::catalogue
