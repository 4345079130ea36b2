// TfrmSearch: the modal search dialog of the main window. The user types a text, chooses
// between titles only and titles, descriptions and notes, and gets the matching tree nodes; a
// click on a result selects that node in the main window's tree while the dialog stays open.
// The dialog is made once and reused, so the text, the check box and the results stay between
// openings.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"
#include "win32/ui.h"

namespace qm::win32 {

// Lower-cases UTF-8 text with the user's locale rules.
std::string LocaleLowerCase(std::string_view utf8);

class SearchWindow {
 public:
  // `selectNode` selects a node of the main tree by its absolute index.
  SearchWindow(const catalogue::Catalogue& cat, std::function<void(int)> selectNode)
      : cat_(cat), selectNode_(std::move(selectNode)) {}
  ~SearchWindow();
  SearchWindow(const SearchWindow&) = delete;
  SearchWindow& operator=(const SearchWindow&) = delete;

  // Makes the dialog the first time, applies the catalogue's captions and shows it modally
  // over `owner`; returns when the user closes it.
  void ShowModal(HWND owner);
  HWND hwnd() const { return hwnd_; }

 private:
  friend struct WindowObject<SearchWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  bool Create(HWND owner);
  // Hides the dialog and ends its modal loop.
  void Close();
  void ApplyTexts();
  // Runs the search and replaces the results.
  void sbSearchClick();
  // Selects the chosen result in the main tree.
  void lbSearchClick();
  HWND Ctl(int id) const;

  const catalogue::Catalogue& cat_;
  std::function<void(int)> selectNode_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  bool shown_ = false;
  // Element k is the tree index of the node on line k of the result list.
  std::vector<int> results_;
};

}  // namespace qm::win32
