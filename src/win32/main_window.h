// TfrmMain: the main window with the catalogue tree, the details of the selected entry and the
// action buttons. Creating it runs the whole start-up: it finds, opens and loads the catalogue
// and finishes its controls from what was loaded.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "script/context.h"
#include "session/resources.h"
#include "session/session.h"
#include "win32/quick_info.h"
#include "win32/screenshot_panel.h"
#include "win32/search_window.h"
#include "win32/tree_view.h"
#include "win32/ui.h"

namespace qm::win32 {

class MainWindow {
 public:
  MainWindow(catalogue::Catalogue& cat, session::Session& session, session::Resources& resources)
      : cat_(cat), session_(session), resources_(resources) {}
  ~MainWindow();

  // Creates the window and runs start-up. False when the program must end (a message, if
  // any, has been shown).
  bool Create(HWND owner, const std::vector<std::string>& args);
  void Show();
  HWND hwnd() const { return hwnd_; }
  // Absolute index of the selected tree node (its catalogue entry), -1 when none is selected.
  int GetIndex() const;
  // Selects the node with the absolute index `treeIndex`, opening the categories on the way to
  // it (those alone). Whatever selects a node goes through here.
  void SelectNode(int treeIndex);

  // The install command's entry point: the action button, a double click or Enter on a
  // program. The installation flow is attached here by the program body.
  std::function<void()> installCommand;
  // The password of an encrypted catalogue given on the command line; nothing: ask for it.
  std::optional<std::string> cataloguePassword;
  // The folder the program of a tree node is installed in, for its details; attached by the
  // program body.
  std::function<std::optional<std::string>(int node)> installedFolder;
  // Shows the selected entry's details again (after an installation or a removal).
  void RefreshDetails() { ShowSelectedEntry(); }

 private:
  friend struct WindowObject<MainWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  bool FormCreate(const std::vector<std::string>& args);
  void LoadIcons(const std::vector<std::string>& names);
  void FinishWindow();
  void LayoutHandle();
  void LayoutQuickInfo();
  void FormActivate();
  // The selection changed: show the selected entry's details.
  void ShowSelectedEntry();
  // A node was expanded or collapsed: switch its icon.
  void SwitchNodeIcon(int index, bool expanded);
  void SetToolTip(HWND control, const std::string& text);
  HWND Ctl(int id) const;
  void FocusTree();
  // Gives the focus back to the control that had it when the window was last active.
  void RestoreFocus();
  // The Search button: shows the search dialog modally.
  void OpenSearch();
  // The More button: opens the entry's further document.
  void OpenMoreFile();
  // The action button: starts the install command.
  void RunInstallCommand();
  // Double click or Enter in the tree: a program starts the install command.
  void InstallFromTree();

  // What path variables see of this window.
  class Selection : public script::SelectionSource {
   public:
    explicit Selection(const MainWindow& w) : w_(w) {}
    int SelectedIndex() const override { return w_.GetIndex(); }
    std::optional<std::string> DestinationPath() const override { return std::nullopt; }

   private:
    const MainWindow& w_;
  };
  Selection selection_{*this};

  catalogue::Catalogue& cat_;
  session::Session& session_;
  session::Resources& resources_;
  TreeView tree_;
  ScreenshotPanel shots_{cat_, session_, resources_, [this] { FocusTree(); }};
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HWND tips_ = nullptr;
  HFONT font_ = nullptr, bold_ = nullptr, italic_ = nullptr, memoFont_ = nullptr;
  HFONT quickInfoFont_ = nullptr, shotFont_ = nullptr;
  HIMAGELIST icons_ = nullptr;
  HWND lastFocus_ = nullptr;
  QuickInfoValues quickInfo_;
  HBRUSH white_ = nullptr;
  std::unique_ptr<SearchWindow> frmSearch_;
};

// True on Windows XP and later versions.
bool IsXPOrLater();

}  // namespace qm::win32
