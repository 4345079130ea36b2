// A window holding only the shell folder tree and its drop-down, for the GUI tests.
// - Its title is "<n>|<path>": the number of path reports so far and the last path reported.
// - WM_COPYDATA with a UTF-8 path browses there; the reply is 1 when the tree found the folder.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "win32/shell_folder_tree.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace {

using qm::win32::ShellFolderTree;

// Hosts the shell folder tree and its drop-down in one top-level window so a test in another
// process can drive them. Create registers the class with WindowObject<Host>::Proc and passes this
// as the creation parameter; Handle then builds the font and the tree on WM_CREATE. Path reports
// from the tree renumber the title, notifications and commands go to the tree first, and
// WM_COPYDATA hands a path to BrowseTo. WM_DESTROY posts the quit that ends wWinMain's loop.
constexpr wchar_t kHostClass[] = L"QmShellTreeHost";
constexpr int kTreeId = 1;
constexpr int kComboId = 2;

class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    if (font_) DeleteObject(font_);
  }

  bool Create() {
    qm::win32::RegisterWindowClass(kHostClass, qm::win32::WindowObject<Host>::Proc);
    CreateWindowExW(0, kHostClass, L"0|", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                    qm::win32::Scale(340), qm::win32::Scale(320), nullptr, nullptr,
                    GetModuleHandleW(nullptr), this);
    // hwnd_ is never assigned in this class; it is filled in during creation by the friend
    // WindowObject<Host>, so it is still null only when creation failed.
    if (!hwnd_) return false;
    ShowWindow(hwnd_, SW_SHOW);
    return true;
  }

 private:
  friend struct qm::win32::WindowObject<Host>;

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_CREATE: {
        font_ = qm::win32::MakeFont(L"MS Sans Serif", 11);
        // Assigned before folders_.Create so that any report made while the tree is built already
        // reaches the title.
        folders_.onPathChanged = [this](const std::string& path) {
          ++reports_;
          // After a third report of C:\Temp the title reads "3|C:\Temp".
          SetWindowTextW(hwnd_, qm::win32::Wide(std::to_string(reports_) + "|" + path).c_str());
        };
        folders_.Create(hwnd_, kTreeId, kComboId, RECT{8, 8, 305, 208}, RECT{8, 216, 305, 238},
                        font_);
        return 0;
      }
      case WM_NOTIFY: {
        LRESULT result = 0;
        // The tree's result is returned only when it handled the notification; otherwise default
        // processing runs.
        if (folders_.HandleNotify(reinterpret_cast<const NMHDR*>(lp), &result)) return result;
        break;
      }
      case WM_COMMAND:
        if (folders_.HandleCommand(wp, lp)) return 0;
        break;
      case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        // Exactly cbData bytes are taken and no terminator is expected, so a sender that counts a
        // trailing null puts it into the path.
        std::string path(static_cast<const char*>(data->lpData), data->cbData);
        return folders_.BrowseTo(path) ? 1 : 0;
      }
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  ShellFolderTree folders_;
  int reports_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  qm::win32::InitScaling();
  int status = 1;
  {
    // Scoped so the host, with its tree and font, is destroyed before CoUninitialize.
    Host host;
    if (host.Create()) {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // The loop ends on WM_QUIT, whose wParam is the 0 posted in WM_DESTROY.
      status = static_cast<int>(msg.wParam);
    }
  }
  CoUninitialize();
  return status;
}
