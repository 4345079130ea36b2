// TfrmDecrypt: the small borderless window shown while an encrypted catalogue is read.
#pragma once

#include <windows.h>

#include <string>

namespace qm::win32 {

class DecryptWindow {
 public:
  DecryptWindow();
  ~DecryptWindow();
  // "Reading the file <name>..." then "Decrypting <bare name>...", repainting each time.
  void Started(const std::string& fileName, HWND mainWindow);
  void Progress(int percent);
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  HFONT font_ = nullptr;
  int shown_ = -1;
};

}  // namespace qm::win32
