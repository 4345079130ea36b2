// TfrmChooseDrive: asks for the drive that holds the program's file, with a drop-down of every
// drive of the machine (its icon and label) and OK and Cancel.
#pragma once

#include <windows.h>

#include <string>

#include "install/views.h"
#include "win32/ui.h"

namespace qm::win32 {

class ChooseDriveWindow : public install::ChooseDriveView {
 public:
  ChooseDriveWindow() = default;
  ~ChooseDriveWindow() override;
  ChooseDriveWindow(const ChooseDriveWindow&) = delete;
  ChooseDriveWindow& operator=(const ChooseDriveWindow&) = delete;

  // Creates the hidden dialog; the list starts on the current drive.
  bool Create(HWND owner);
  HWND hwnd() const { return hwnd_; }

  Answer Ask(const std::string& caption, char drive) override;

 private:
  friend struct WindowObject<ChooseDriveWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void FillDrives();
  void Close(bool confirmed);
  char SelectedDrive();

  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HFONT font_ = nullptr;
  bool confirmed_ = false;
  bool shown_ = false;
  std::string letters_;  // the drive letter of each line of the list
};

}  // namespace qm::win32
