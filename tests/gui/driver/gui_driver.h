// Drives another process's windows through window messages: start a program, find its windows
// by class, read control texts and tree items, type into edits, click buttons and answer
// message boxes. Every GUI test of Setup.exe goes through here.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qm::gui {

class Process {
 public:
  // Starts `exe` with `args` in the folder `cwd`.
  static std::optional<Process> Start(const std::wstring& exe, const std::wstring& args,
                                      const std::wstring& cwd);
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  ~Process();  // ends the process if it still runs

  DWORD pid() const { return pid_; }
  HANDLE handle() const { return handle_; }
  // Waits for the process to end; its exit code in `code`.
  bool WaitExit(DWORD timeoutMs, DWORD* code = nullptr);
  bool Running() const;
  void Kill();

 private:
  Process(HANDLE h, DWORD pid) : handle_(h), pid_(pid) {}
  HANDLE handle_ = nullptr;
  DWORD pid_ = 0;
};

// A top-level window of process `pid` with the class (and, when given, the title); waits up
// to `timeoutMs`. Returns nullptr when none appeared (or the process ended).
HWND WaitForWindow(const Process& process, const wchar_t* cls, const wchar_t* title,
                   DWORD timeoutMs);
// The same without waiting.
HWND FindWindowOf(DWORD pid, const wchar_t* cls, const wchar_t* title = nullptr);

// What a process did until it ended: the classes of its top-level windows that existed, and
// of those that were visible, at any look (every 20 ms; a message box, "#32770", waits for an
// answer, so none goes unseen).
struct RunToEnd {
  bool ended = false;
  DWORD code = 0;
  std::set<std::wstring> existed;
  std::set<std::wstring> shown;
};
// Watches the process until it ends, at most `timeoutMs`.
RunToEnd WatchUntilExit(Process& process, DWORD timeoutMs);

// Returns once the GUI thread of the process has handled a message sent to `window` (it is
// back in a message loop: its own, or that of a box it shows); false when it did not within
// `timeoutMs`. Messages already posted to it may still wait.
bool Settle(HWND window, DWORD timeoutMs = 30000);

std::wstring Text(HWND hwnd);
std::wstring ClassOf(HWND hwnd);
bool Visible(HWND hwnd);
bool Enabled(HWND hwnd);
// A descendant of `parent` with the control id `id`, searched through nested panels.
HWND Control(HWND parent, int id);
// Sets an edit's text.
void SetEditText(HWND edit, const std::wstring& text);
// Clicks a button without waiting for what the click starts (which may be a modal loop).
void Click(HWND button);
// Asks a window to close, as its system menu would.
void Close(HWND window);

struct MessageBoxInfo {
  HWND hwnd = nullptr;
  std::wstring title;
  std::wstring text;
};
// Waits for a message box (a dialog of class "#32770") of the process.
std::optional<MessageBoxInfo> WaitForMessageBox(const Process& process, DWORD timeoutMs);
// Presses the box's button with the id (IDOK, IDCANCEL, ...).
void Answer(const MessageBoxInfo& box, int buttonId = IDOK);

struct TreeItem {
  std::wstring text;
  int depth = 0;
  LPARAM param = 0;
  int image = 0;
  int selectedImage = 0;
  bool selected = false;
  bool expanded = false;
};
// Every item of a tree view in display order (parents before children), read through the
// other process's memory.
std::vector<TreeItem> ReadTree(const Process& process, HWND tree);

// Handles of every item of a tree view in display order (parents before children).
std::vector<HTREEITEM> TreeHandles(HWND tree);
// Selects an item the way a click would, and waits until the window has handled it.
void SelectTreeItem(HWND tree, HTREEITEM item);

// A tree whose items are made as their parents open (the main window's) shows only what has
// been opened. These read it as a user would, opening what they need; each returns once the
// window has handled the openings.

// Expands an item; a tree that makes items on demand makes its children now.
void ExpandTreeItem(HWND tree, HTREEITEM item);
// Expands every item that has children, level after level, so that ReadTree and TreeHandles
// see the whole tree.
void ExpandWholeTree(HWND tree);
// The item whose item data is `param`, found by opening only the items on the way to it (the
// last of the siblings whose data is not above `param`, at each level); nullptr when there is
// none. For trees whose item data grows in display order, as the main window's absolute
// indexes do.
HTREEITEM RevealTreeItem(const Process& process, HWND tree, LPARAM param);

// The rectangle of a tree item in the tree's client area (only its text when `textOnly`).
RECT TreeItemRect(const Process& process, HWND tree, HTREEITEM item, bool textOnly);

// The colour on screen at a point of a window's client area (the window must not be covered).
COLORREF ScreenPixel(HWND hwnd, int x, int y);

// Keyboard.

// The window that has the keyboard focus in the thread of `window` (null when none).
HWND FocusOf(HWND window);
// Brings `window` to the front, so that typed keys go to it; true when it is in front.
bool BringToFront(HWND window);
// Types a key combination as the keyboard would: the keys go down in order and up in reverse,
// to the window in front. E.g. {VK_SHIFT, VK_TAB} or {VK_MENU, 'S'}.
void PressKeys(std::initializer_list<WORD> keys);

// The text of the tool tip that a tool-tip control of the process shows for `tool` (a window
// registered by `owner`); empty when there is none.
std::wstring ToolTipText(const Process& process, HWND owner, HWND tool);

// Polls `condition` every 50 ms until it holds or `timeoutMs` passed.
template <typename F>
bool WaitUntil(F condition, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(50);
  }
  return true;
}

// List boxes, combo boxes and check boxes.

// Every line of a list box, in order.
std::vector<std::wstring> ListBoxLines(HWND list);
// Selects a line the way a click would: the list box selects it and tells its parent, and the
// call returns once the parent has handled the notification.
void ClickListBoxLine(HWND list, int line);
// Every line of a combo box with images (ComboBoxEx32), read through the other process's memory.
std::vector<std::wstring> ComboBoxExLines(const Process& process, HWND combo);
// The text a combo box with images shows in its edit.
std::wstring ComboBoxExText(HWND combo);
// Chooses a line of a combo box with images the way a click in its list would: the line is
// selected and the box tells its parent; returns once the parent has handled it.
void ChooseComboBoxExLine(HWND combo, int line);
bool Checked(HWND checkBox);
// Ticks or clears a check box (without a notification, as the dialogs read it when needed).
void SetChecked(HWND checkBox, bool checked);
// Sends the parent of `button` the click notification and returns once it is handled; for
// buttons whose handler does not start a modal loop of its own.
void PressButton(HWND button);

}  // namespace qm::gui
