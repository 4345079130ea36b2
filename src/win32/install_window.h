// TfrmInstall: the destination window, where the user chooses the folder to install into in a
// shell folder tree, a combo box or by typing, sees the space needed and available, and
// presses Finish or Cancel. It only shows what the installation tells it and reports the
// user's actions.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "catalogue/model.h"
#include "install/views.h"
#include "win32/shell_folder_tree.h"
#include "win32/ui.h"
#include "win32/wizard_page.h"

namespace qm::win32 {

class InstallWindow : public WizardPage, public install::DestinationView {
 public:
  InstallWindow() = default;
  ~InstallWindow() override;

  // Creates the hidden window with the catalogue's texts; `startDir` holds the SetupBig
  // pictures when the disc has them.
  bool Create(HWND owner, const catalogue::TLanguageQMBasic& texts, const std::string& startDir);

  // What the user does.
  std::function<void()> onActivate;
  std::function<void(const std::string& path)> onFolderPicked;  // in the tree or combo box
  std::function<void(const std::string& text)> onFolderTyped;
  // The folder field has not changed for a moment since the user last typed in it.
  std::function<void()> onTypingPaused;
  std::function<void(bool ticked)> onDesktopBox;
  std::function<void()> onFinish;
  std::function<void()> onCancel;  // the Cancel button or the close box
  std::function<void()> onTimer;

  // install::DestinationView
  void ShowTexts(const std::string& caption, const std::string& headline,
                 const std::string& subheadline) override;
  void ShowDesktopBox(bool visible, const std::string& caption, bool ticked) override;
  void ShowFolder(const std::string& folder) override;
  void SetFolderEditable(bool editable) override;
  void BrowseTo(const std::string& folder) override;
  void ShowSpaceAvailable(const std::string& text) override;
  void ShowSpaceRequired(const std::string& text) override;
  void EnableFinish(bool enabled) override;
  void EnableCancel(bool enabled) override;
  void SetTimer(bool running) override;
  void Show() override;
  void Hide() override;
  void Repaint() override;

 private:
  friend struct WindowObject<InstallWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls(const catalogue::TLanguageQMBasic& texts);
  void LoadLargePicture(const std::string& startDir);
  void AlignSpaceLabels();

  HFONT editFont_ = nullptr;
  ShellFolderTree folders_;
  // Set while the window itself changes the folder field or the tree, whose notifications are
  // then not the user's.
  bool showing_ = false;
};

}  // namespace qm::win32
