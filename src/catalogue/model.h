// The catalogue model: one entry per tree node, the tree itself, and the catalogue settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/texts.h"

namespace qm::catalogue {

// One category or program. The loader gives new entries the program or category defaults.
struct MenuDataRec {
  std::string Size;
  std::string DiscNo;
  std::string ArchivePassword;
  std::string Description;
  std::string Note;
  std::string InstallPath;
  std::string ProgramFile;
  std::string MoreFile;
  bool IsCategory = false;
  int32_t IconIndex = 0;
  int32_t ExpandedIconIndex = 0;
  std::string Script;
  std::string Custom1, Custom2, Custom3, Custom4, Custom5;
  std::optional<std::vector<std::string>> Screenshots;  // absent when the catalogue gave none
  std::string ActionCaption;

  bool operator==(const MenuDataRec&) const = default;
};

// The catalogue array: entries by index. An entry is stored for good once the next one is
// appended; until then, as the last entry, it is the loader's to fill. An entry alike in every
// field to the stored entry before it of its kind (category or program) shares that entry's
// record, so that a catalogue of many alike categories costs a few bytes for each. Writing
// through the non-const operator[] gives a stored entry a record of its own first, so a change
// never reaches another entry; a reference taken through the const operator[] (or
// Catalogue::Entry) before such a change keeps showing the old values.
class MenuDataType {
 public:
  using value_type = MenuDataRec;

  MenuDataType() = default;
  MenuDataType(const MenuDataType& other);
  MenuDataType& operator=(const MenuDataType& other);
  MenuDataType(MenuDataType&&) noexcept = default;
  MenuDataType& operator=(MenuDataType&&) noexcept = default;

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  const MenuDataRec& operator[](size_t i) const { return Record(slots_[i]); }
  MenuDataRec& operator[](size_t i);
  const MenuDataRec& back() const { return (*this)[size() - 1]; }
  MenuDataRec& back() { return (*this)[size() - 1]; }

  // Appends an entry with default fields; the reference is valid until the next append.
  MenuDataRec& emplace_back();
  void push_back(const MenuDataRec& e) { emplace_back() = e; }
  // Appends default entries or drops entries from the end.
  void resize(size_t n);
  void clear();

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
  // Records live in blocks that never move, so a record keeps its address.
  static constexpr uint32_t kBlockBits = 6;
  static constexpr uint32_t kBlockSize = 1u << kBlockBits;
  static constexpr uint32_t kNone = UINT32_MAX;

  const MenuDataRec& Record(uint32_t r) const {
    return blocks_[r >> kBlockBits][r & (kBlockSize - 1)];
  }
  MenuDataRec& Record(uint32_t r) { return blocks_[r >> kBlockBits][r & (kBlockSize - 1)]; }
  uint32_t NewRecord();  // a record with default fields
  // Stores the last entry for good, sharing an alike record when there is one.
  void StoreLast();

  std::vector<std::unique_ptr<MenuDataRec[]>> blocks_;
  uint32_t records_ = 0;                     // records in use, from the start of the first block
  std::vector<uint32_t> slots_;              // the record of each entry
  std::vector<bool> stored_;                 // the record is stored for good and never changes
  uint32_t lastStored_[2] = {kNone, kNone};  // by IsCategory
};

// Initial length of the catalogue array; it doubles whenever an entry would not fit. Elements
// past the entries the loader created are empty; they are not stored.
constexpr size_t kInitialMenuDataLength = 150;

// A node of the category and program tree. Nodes are stored in absolute-index order (a walk of
// the whole tree, parents before their children), which is also the order they are created in,
// since every node is appended as the last child of a node on the tree's last branch.
struct TreeNode {
  std::string text;
  int parent = -1;  // index of the parent node, -1 at the root level
  int imageIndex = -1;
  int selectedIndex = -1;
};

struct CatalogueTree {
  std::vector<TreeNode> nodes;
  int Add(std::string text, int parent) {
    nodes.push_back(TreeNode{std::move(text), parent, -1, -1});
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
