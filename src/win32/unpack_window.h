// TfrmUnpack: the progress window shown while a package is unpacked, with the current file,
// a bar and a done-of-total text for the file and for the whole package, the time elapsed and
// the time left, and Cancel. The user cannot close it; the installation hides it.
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
  void SetCaption(const std::string& text) override;
  void SetHeadlines(const std::string& first, const std::string& second) override {
    WizardPage::SetHeadlines(first, second);
  }
  void SetCurrentFile(const std::string& name) override;
  void SetBytesText(const std::string& text) override;
  std::string TotalText() override;
  void SetTotalText(const std::string& text) override;
  void SetCurrentBar(int percent) override;
  int TotalBar() override;
  void SetTotalBar(int percent) override;
  std::string ElapsedText() override;
  void SetElapsedText(const std::string& text) override;
  std::string EstimatedText() override;
  void SetEstimatedText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void EnableCancel(bool enabled) override;
  void ShowWindow() override;
  void HideWindow() override;
  void Repaint() override;

 private:
  friend struct WindowObject<UnpackWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls(catalogue::TLanguageQMBasic& texts);
  void AlignTimeLabels();
  // Labels and bars take their new values at most every kRefreshMs: a package of thousands of
  // small files changes them thousands of times a second, and painting each change would slow
  // the extraction down. The getters answer with the latest values all the same.
  static constexpr UINT kRefreshMs = 50;
  void SetLabel(int id, const std::string& text);
  void SetBar(int id, int percent);
  std::string LatestText(int id);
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
