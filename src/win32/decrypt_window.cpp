#include "win32/decrypt_window.h"

#include <commctrl.h>

#include "win32/control_ids.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

namespace {
constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 64;
}  // namespace

DecryptWindow::DecryptWindow() {
  RegisterWindowClass(kDecryptWindowClass, DefWindowProcW, IDC_WAIT);
  // Sized to its panel and centred on the screen.
  int w = Scale(kPanelWidth), h = Scale(kPanelHeight);
  int left = GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2;
  int top = GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2;
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kDecryptWindowClass, L"", WS_POPUP,
                          left, top, w, h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  font_ = MakeFont(L"MS Sans Serif", 11);
  HWND panel = CreateChild(kPanelClass, "", WS_VISIBLE, 0, 0, kPanelWidth, kPanelHeight, hwnd_,
                           IDC_DECRYPT_PANEL, font_);
  label_ = CreateChild(L"STATIC", "", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 12, 10,
                       296, 16, panel, IDC_DECRYPT_LABEL, font_);
  bar_ = CreateChild(PROGRESS_CLASSW, "", WS_VISIBLE | PBS_SMOOTH, 12, 34, 296, 18, panel,
                     IDC_DECRYPT_PROGRESS, nullptr);
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
}

DecryptWindow::~DecryptWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

void DecryptWindow::Started(const std::string& fileName, HWND mainWindow) {
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd_);
  SetText(label_, "Reading the file " + fileName + "...");
  UpdateWindow(hwnd_);
  size_t sep = fileName.find_last_of("\\/:");
  std::string bare = sep == std::string::npos ? fileName : fileName.substr(sep + 1);
  SetText(label_, "Decrypting " + bare + "...");
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (mainWindow) UpdateWindow(mainWindow);
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
}

void DecryptWindow::Progress(int percent) {
  if (percent == shown_) return;
  shown_ = percent;
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  UpdateWindow(bar_);
}

}  // namespace qm::win32
