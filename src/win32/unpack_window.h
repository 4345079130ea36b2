// TfrmUnpack: the progress window shown while a package is unpacked, with the current file,
// a bar and a done-of-total text for the file and for the whole package, the time elapsed and
// the time left, and Cancel. The user cannot close it: its close box is greyed, and Alt+F4 and
// Escape press Cancel. The installation hides it.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "catalogue/model.h"
#include "install/views.h"
#include "win32/ui.h"
#include "win32/wizard_page.h"

namespace qm::win32 {

class UnpackWindow : public WizardPage, public install::ProgressView {
 public:
  // Creates the hidden window. A CURRENTFILE text without a final colon gets one, in `texts`
  // itself.
  bool Create(HWND owner, catalogue::TLanguageQMBasic& texts);

  std::function<void()> onCancel;

  // install::ProgressView
  void ShowTexts(const std::string& caption, const std::string& headline,
                 const std::string& subheadline) override;
  void ShowCurrentFile(const std::string& name) override;
  void ShowFileBytes(const std::string& text) override;
  void ShowFileBar(int percent) override;
  void ShowTotal(const std::string& text) override;
  void ShowTotalBar(int percent) override;
  void ShowElapsed(const std::string& text) override;
  void ShowEstimated(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void EnableCancel(bool enabled) override;
  void Show() override;
  void Hide() override;
  void Repaint() override;

 private:
  friend struct WindowObject<UnpackWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls(catalogue::TLanguageQMBasic& texts);
  void AlignTimeLabels();
  // What the Cancel button does, when it can be pressed.
  void PressCancel();
  // Labels and bars take their new values at most every kRefreshMs: a package of thousands of
  // small files changes them thousands of times a second, and painting each change would slow
  // the extraction down.
  static constexpr UINT kRefreshMs = 50;
  void SetLabel(int id, const std::string& text);
  void SetBar(int id, int percent);
  // Puts the values not yet shown on the controls now, or soon (a timer) when the last time
  // was less than kRefreshMs ago.
  void RefreshSoon();
  void Refresh();

  std::map<int, std::string> text_, pendingText_;
  std::map<int, int> bar_, pendingBar_;
  ULONGLONG lastRefresh_ = 0;
  bool refreshTimer_ = false;
};

}  // namespace qm::win32
