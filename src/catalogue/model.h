// The catalogue model: one entry per tree node, the tree itself, and the catalogue settings.
#pragma once

#include <cstdint>
#include <deque>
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
};

// A deque: entries never move once created, and growing costs no copying.
using MenuDataType = std::deque<MenuDataRec>;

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
