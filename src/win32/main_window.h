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
#include "catalogue/screenshots.h"
#include "engines/zip/zip_engine.h"
#include "script/context.h"
#include "win32/search_window.h"
#include "win32/ui.h"

namespace qm::win32 {

// Reads a member of the resource archive into memory; nothing when it is missing or no
// archive engine can read it.
using ResourceMemberReader = std::function<std::optional<std::string>(
    const std::string& archive, const std::string& password, const std::string& member)>;

class MainWindow {
 public:
  explicit MainWindow(catalogue::Catalogue& cat) : cat_(cat) {}
  ~MainWindow();

  // Creates the window and runs start-up. False when the program must end (a message, if
  // any, has been shown).
  bool Create(HWND owner, const std::vector<std::string>& args);
  void Show();
  HWND hwnd() const { return hwnd_; }
  // Absolute index of the selected tree node (its catalogue entry), -1 when none is selected.
  int GetIndex() const;
  // Expands the whole tree and selects the node with the absolute index `treeIndex`.
  void SelectNode(int treeIndex);

  // The ZIP engine that serves every caller: the resource archive, screenshots, packages.
  engines::zip::ZipEngine ZipMaster1;
  // Files put into the temporary folder; removed when the program ends.
  std::vector<std::string> TempFileList;
  // Extracts a member of the resource archive into the temporary folder (recorded in
  // TempFileList); true when the file is there.
  bool UnpackFromResToTemp(const std::string& name);

  // The install command's entry point: the action button, a double click or Enter on a
  // program. The installation flow is attached here by the program body.
  std::function<void()> installCommand;

 private:
  friend struct WindowObject<MainWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  bool FormCreate(const std::vector<std::string>& args);
  void FillTree();
  void LoadIcons(const std::vector<std::string>& names);
  void FinishWindow();
  void LayoutHandle();
  void LayoutQuickInfo();
  void FormActivate();
  // The selection changed: show the selected entry's details.
  void TreeView1Change();
  // A node was expanded or collapsed: switch its icon.
  void TreeView1Expanded(const NMTREEVIEWW& info);
  void SetToolTip(HWND control, const std::string& text);
  HWND Ctl(int id) const;
  // The Search button: shows the search dialog modally.
  void sbSearchClick();

  // Screenshots of the selected entry.
  void ShowPic(int n);
  void ImagePictureClick();
  // Extracts a member of the resource archive under TempDir, keeping its folders and
  // replacing an older copy; failures are not reported. Returns the member's path there,
  // recorded in TempFileList.
  std::string ExtractResourceMember(const std::string& member);
  // The More button: opens the entry's further document.
  void SBMoreClick();
  void SBInstallClick();
  // Double click or Enter in the tree: a program starts the install command.
  void InstallFromTree();
  static LRESULT CALLBACK TreeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                   DWORD_PTR self);

  // What the screenshot viewer needs from this window.
  class PictureHost : public catalogue::ScreenshotHost {
   public:
    explicit PictureHost(MainWindow& w) : w_(w) {}
    bool ArchiveIdle() override;
    std::optional<std::string> ReadArchiveMember(const std::string& member) override;
    bool FileExists(const std::string& path) override;
    void SetCounter(const std::string& text) override;
    void RevealPicture() override;
    bool ShowPictureData(const std::string& data, catalogue::PictureKind kind) override;
    bool ShowPictureFile(const std::string& path, catalogue::PictureKind kind,
                         bool transparent) override;
    void FocusTree() override;

   private:
    bool Show(const std::string& data, bool transparent);
    MainWindow& w_;
  };
  PictureHost pictureHost_{*this};
  catalogue::ScreenshotState shots_;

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
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HWND tips_ = nullptr;
  HFONT font_ = nullptr, bold_ = nullptr, italic_ = nullptr, memoFont_ = nullptr;
  HFONT quickInfoFont_ = nullptr, shotFont_ = nullptr;
  HIMAGELIST icons_ = nullptr;
  HBRUSH white_ = nullptr;
  std::vector<HTREEITEM> items_;
  std::unique_ptr<SearchWindow> frmSearch_;
};

// True on Windows XP and later versions.
bool IsXPOrLater();

}  // namespace qm::win32
