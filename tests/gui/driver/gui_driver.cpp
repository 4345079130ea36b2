/*
 * Lets a test drive another process's windows. Process starts a program, waits for it to be ready
 * for input, owns its process handle and ends the process when destroyed. The free functions find
 * that process's windows by enumerating them and matching pid, class and title, then read or
 * change controls with window messages. Messages whose pointer parameters the system does not
 * marshal between processes go through a block allocated in the target with VirtualAllocEx: the
 * struct is written there, the message carries the remote address, the result is read back and the
 * block is freed. Posted messages (Click, Close) return at once, so a modal loop they start cannot
 * block the test.
 */
#include "driver/gui_driver.h"

#include <commctrl.h>

namespace qm::gui {

std::optional<Process> Process::Start(const std::wstring& exe, const std::wstring& args,
                                      const std::wstring& cwd) {
  // The exe is quoted as the first token so that a path with spaces stays one argument; cmd must
  // be a writable buffer because CreateProcessW may modify its command line in place.
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!args.empty()) cmd += L" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    return std::nullopt;
  // The thread handle is never used, so it is closed at once and only the process handle stays
  // owned.
  CloseHandle(pi.hThread);
  // Lets windows be searched right after Start; the result is ignored, so a program without a
  // message loop just costs the wait (at most 10 s).
  WaitForInputIdle(pi.hProcess, 10000);
  return Process(pi.hProcess, pi.dwProcessId);
}

Process::Process(Process&& other) noexcept : handle_(other.handle_), pid_(other.pid_) {
  // A null handle makes the moved-from destructor return early, so the process is killed and its
  // handle closed exactly once.
  other.handle_ = nullptr;
}

Process::~Process() {
  if (!handle_) return;
  Kill();
  CloseHandle(handle_);
}

bool Process::WaitExit(DWORD timeoutMs, DWORD* code) {
  // Returns false both on timeout and on a failed wait; the exit code is only read once the handle
  // is signalled.
  if (WaitForSingleObject(handle_, timeoutMs) != WAIT_OBJECT_0) return false;
  if (code) GetExitCodeProcess(handle_, code);
  return true;
}

bool Process::Running() const {
  // A process handle is signalled once the process ends, so a zero wait that times out means it
  // still runs.
  return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

void Process::Kill() {
  if (Running()) {
    // Exit code 1; TerminateProcess does not wait, so up to 5 s are spent until the process has
    // really gone.
    TerminateProcess(handle_, 1);
    WaitForSingleObject(handle_, 5000);
  }
}

namespace {

struct FindState {
  DWORD pid;
  const wchar_t* cls;
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<FindState*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Windows of other processes are skipped; the class match is exact and case-sensitive, and a
  // null title accepts any.
  if (pid != st->pid) return TRUE;
  if (ClassOf(hwnd) != st->cls) return TRUE;
  if (st->title && Text(hwnd) != st->title) return TRUE;
  st->found = hwnd;
  // FALSE stops EnumWindows, so of several matching windows the first enumerated is returned.
  return FALSE;
}

struct ChildState {
  int id;
  HWND found;
};

BOOL CALLBACK FindChildById(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<ChildState*>(lp);
  // EnumChildWindows visits all descendants, not only direct children, so controls inside nested
  // panels are found; the first with the id wins.
  if (GetDlgCtrlID(hwnd) == st->id) {
    st->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

struct StaticsState {
  std::wstring longest;
};

BOOL CALLBACK CollectStatics(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<StaticsState*>(lp);
  std::wstring cls = ClassOf(hwnd);
  if (_wcsicmp(cls.c_str(), L"Static") == 0) {
    std::wstring t = Text(hwnd);
    // The strict comparison keeps the first of equally long texts, and a short or empty Static
    // (such as one holding an icon) never replaces a longer one.
    if (t.size() > st->longest.size()) st->longest = t;
  }
  return TRUE;
}

}  // namespace

HWND FindWindowOf(DWORD pid, const wchar_t* cls, const wchar_t* title) {
  FindState st{pid, cls, title, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&st));
  return st.found;
}

namespace {

struct LookState {
  DWORD pid;
  RunToEnd* seen;
};

BOOL CALLBACK LookAtTopLevel(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<LookState*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != st->pid) return TRUE;
  const std::wstring cls = ClassOf(hwnd);
  // Every window of the process counts in existed, and visible ones also in shown; TRUE keeps the
  // enumeration going over all windows.
  st->seen->existed.insert(cls);
  if (IsWindowVisible(hwnd)) st->seen->shown.insert(cls);
  return TRUE;
}

}  // namespace

RunToEnd WatchUntilExit(Process& process, DWORD timeoutMs) {
  RunToEnd seen;
  const DWORD start = GetTickCount();
  for (;;) {
    LookState st{process.pid(), &seen};
    // Each round looks at the windows first and then waits up to 20 ms for the exit, so windows
    // that close just before the exit were still seen in the previous look.
    EnumWindows(LookAtTopLevel, reinterpret_cast<LPARAM>(&st));
    if (process.WaitExit(20, &seen.code)) {
      seen.ended = true;
      return seen;
    }
    // Unsigned subtraction stays correct when GetTickCount wraps around; on timeout ended stays
    // false and code 0.
    if (GetTickCount() - start > timeoutMs) return seen;
  }
}

bool Settle(HWND window, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  // WM_NULL does nothing, but a sent message returns only after the target thread has processed
  // it; SMTO_NORMAL makes a hung thread cost the whole timeout rather than fail early.
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

HWND WaitForWindow(const Process& process, const wchar_t* cls, const wchar_t* title,
                   DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindWindowOf(process.pid(), cls, title);
        // Stops early when the process has ended, so a crash does not cost the whole timeout.
        return found != nullptr || !process.Running();
      },
      timeoutMs);
  // One more look after the deadline catches a window that appeared after the last poll.
  if (!found) found = FindWindowOf(process.pid(), cls, title);
  return found;
}

std::wstring Text(HWND hwnd) {
  DWORD_PTR len = 0;
  // A failed or timed-out request gives an empty string rather than a partial read.
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return {};
  // One extra character for the terminating null that WM_GETTEXT writes.
  std::wstring buf(len + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(buf.data()),
                      SMTO_ABORTIFHUNG, 5000, &got);
  // got excludes the null; if this second send fails it stays 0 and the text is empty, and text
  // that grew since the length was asked is cut to len.
  buf.resize(got);
  return buf;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t cls[256];
  int n = GetClassNameW(hwnd, cls, 256);
  // GetClassNameW returns 0 on failure, which gives an empty class; 256 characters hold the
  // longest class name.
  return std::wstring(cls, static_cast<size_t>(n > 0 ? n : 0));
}

bool Visible(HWND hwnd) {
  // A null handle counts as not visible without asking the system.
  return hwnd && IsWindowVisible(hwnd);
}
bool Enabled(HWND hwnd) {
  return hwnd && IsWindowEnabled(hwnd);
}

HWND Control(HWND parent, int id) {
  ChildState st{id, nullptr};
  // Null when no descendant has the id.
  EnumChildWindows(parent, FindChildById, reinterpret_cast<LPARAM>(&st));
  return st.found;
}

void SetEditText(HWND edit, const std::wstring& text) {
  DWORD_PTR r = 0;
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                      5000, &r);
}

void Click(HWND button) {
  // Posted, so the call returns even when the click opens a modal dialog that would hold a sent
  // message.
  PostMessageW(button, BM_CLICK, 0, 0);
}

void Close(HWND window) {
  // Posted as the system menu's Close would be; the window may still refuse to close.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::optional<MessageBoxInfo> WaitForMessageBox(const Process& process, DWORD timeoutMs) {
  // Any dialog of the process has this class, so the first dialog found is taken whether or not it
  // is a message box.
  HWND box = WaitForWindow(process, L"#32770", nullptr, timeoutMs);
  if (!box) return std::nullopt;
  MessageBoxInfo info;
  info.hwnd = box;
  // The box is found as soon as it exists; its text arrives with its controls.
  WaitUntil(
      [&] {
        StaticsState st;
        EnumChildWindows(box, CollectStatics, reinterpret_cast<LPARAM>(&st));
        info.text = st.longest;
        // Polled until the box is visible and a Static shows text; after 5 s the info is returned
        // with whatever text was read, possibly empty.
        return IsWindowVisible(box) && !info.text.empty();
      },
      5000);
  info.title = Text(box);
  return info;
}

void Answer(const MessageBoxInfo& box, int buttonId) {
  HWND button = GetDlgItem(box.hwnd, buttonId);
  if (button) {
    Click(button);
  } else {
    // Without a child of that id, the command is posted to the box itself as a button would send
    // it, with notification code 0 in the high word.
    PostMessageW(box.hwnd, WM_COMMAND, static_cast<WPARAM>(buttonId), 0);
  }
}

std::vector<HTREEITEM> TreeHandles(HWND tree) {
  auto next = [&](UINT flag, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(from)));
  };
  std::vector<HTREEITEM> out;
  std::vector<HTREEITEM> pending;
  std::vector<HTREEITEM> roots;
  // Handle-only messages need no remote memory; items not yet created under collapsed parents are
  // not listed.
  for (HTREEITEM h = next(TVGN_ROOT, nullptr); h; h = next(TVGN_NEXT, h)) roots.push_back(h);
  // Pushed in reverse so popping yields them in order. E.g. roots A, B with A holding A1, A2:
  // pending [B, A] → A, then [B, A2, A1] → A1, A2, B.
  pending.assign(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    HTREEITEM h = pending.back();
    pending.pop_back();
    out.push_back(h);
    std::vector<HTREEITEM> children;
    for (HTREEITEM c = next(TVGN_CHILD, h); c; c = next(TVGN_NEXT, c)) children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

void SelectTreeItem(HWND tree, HTREEITEM item) {
  DWORD_PTR r = 0;
  // TVGN_CARET makes it the selection a click would make; waits up to 10 s for the tree's thread.
  SendMessageTimeoutW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item),
                      SMTO_ABORTIFHUNG, 10000, &r);
}

void ExpandTreeItem(HWND tree, HTREEITEM item) {
  DWORD_PTR r = 0;
  SendMessageTimeoutW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item),
                      SMTO_ABORTIFHUNG, 10000, &r);
}

void ExpandWholeTree(HWND tree) {
  auto next = [&](UINT flag, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(from)));
  };
  std::vector<HTREEITEM> level;
  // Breadth-first: each item is expanded before its children are read, so children created on
  // demand exist for the next level; the loop ends at a level without children.
  for (HTREEITEM h = next(TVGN_ROOT, nullptr); h; h = next(TVGN_NEXT, h)) level.push_back(h);
  while (!level.empty()) {
    std::vector<HTREEITEM> below;
    for (HTREEITEM h : level) {
      ExpandTreeItem(tree, h);
      for (HTREEITEM c = next(TVGN_CHILD, h); c; c = next(TVGN_NEXT, c)) below.push_back(c);
    }
    level = std::move(below);
  }
}

HTREEITEM RevealTreeItem(const Process& process, HWND tree, LPARAM param) {
  void* remote =
      VirtualAllocEx(process.handle(), nullptr, sizeof(TVITEMW), MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return nullptr;
  // Writes the handle and mask, has the tree fill the remote struct and reads back its item data.
  auto dataOf = [&](HTREEITEM h) {
    TVITEMW item{};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = h;
    SIZE_T done = 0;
    WriteProcessMemory(process.handle(), remote, &item, sizeof item, &done);
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process.handle(), remote, &item, sizeof item, &done);
    return item.lParam;
  };
  auto next = [&](UINT flag, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(from)));
  };
  HTREEITEM found = nullptr;
  HTREEITEM first = next(TVGN_ROOT, nullptr);
  while (first) {
    // The last sibling whose data is not above `param`: the item itself, or the one it lies
    // under.
    HTREEITEM candidate = nullptr;
    // E.g. siblings with data 0, 5, 12 and param 7: the scan stops at 12 and candidate is 5, whose
    // children are searched next. If the first sibling's data is already above param, nothing
    // matches.
    for (HTREEITEM h = first; h && dataOf(h) <= param; h = next(TVGN_NEXT, h)) candidate = h;
    if (!candidate) break;
    if (dataOf(candidate) == param) {
      found = candidate;
      break;
    }
    // Expanding makes an on-demand tree create the children; a candidate without children ends the
    // loop with null.
    ExpandTreeItem(tree, candidate);
    first = next(TVGN_CHILD, candidate);
  }
  // Freed on every path after a successful allocation.
  VirtualFreeEx(process.handle(), remote, 0, MEM_RELEASE);
  return found;
}

std::vector<TreeItem> ReadTree(const Process& process, HWND tree) {
  std::vector<TreeItem> items;
  constexpr size_t kTextChars = 1024;
  // One block holds the TVITEMW followed by 1024 characters of text; pszText points into it so the
  // tree writes the text inside its own process.
  const size_t bytes = sizeof(TVITEMW) + kTextChars * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process.handle(), nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return items;
  auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TVITEMW));

  auto next = [&](UINT flag, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(from)));
  };
  auto read = [&](HTREEITEM h, int depth) {
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE | TVIF_STATE;
    // With TVIF_STATE only the bits in stateMask are filled.
    item.stateMask = TVIS_SELECTED | TVIS_EXPANDED;
    item.hItem = h;
    item.pszText = remoteText;
    item.cchTextMax = static_cast<int>(kTextChars);
    SIZE_T done = 0;
    WriteProcessMemory(process.handle(), remote, &item, sizeof item, &done);
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process.handle(), remote, &item, sizeof item, &done);
    std::wstring text(kTextChars, L'\0');
    ReadProcessMemory(process.handle(), remoteText, text.data(), kTextChars * sizeof(wchar_t),
                      &done);
    // The text is cut at its first null; wcsnlen stops at 1024 characters if none is found.
    text.resize(wcsnlen(text.c_str(), kTextChars));
    items.push_back(TreeItem{text, depth, item.lParam, item.iImage, item.iSelectedImage,
                             (item.state & TVIS_SELECTED) != 0, (item.state & TVIS_EXPANDED) != 0});
  };
  // Depth-first walk: parents before their children.
  struct Frame {
    HTREEITEM item;
    int depth;
  };
  std::vector<Frame> stack;
  for (HTREEITEM h = next(TVGN_ROOT, nullptr); h; h = next(TVGN_NEXT, h)) stack.push_back({h, 0});
  // Reversed so popping yields the roots in display order, as in TreeHandles; children come one
  // level deeper.
  std::vector<Frame> ordered(stack.rbegin(), stack.rend());
  while (!ordered.empty()) {
    Frame f = ordered.back();
    ordered.pop_back();
    read(f.item, f.depth);
    std::vector<Frame> children;
    for (HTREEITEM c = next(TVGN_CHILD, f.item); c; c = next(TVGN_NEXT, c))
      children.push_back({c, f.depth + 1});
    ordered.insert(ordered.end(), children.rbegin(), children.rend());
  }
  VirtualFreeEx(process.handle(), remote, 0, MEM_RELEASE);
  return items;
}

RECT TreeItemRect(const Process& process, HWND tree, HTREEITEM item, bool textOnly) {
  RECT rc{};
  void* remote = VirtualAllocEx(process.handle(), nullptr, sizeof rc, MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return rc;
  // The item's handle goes in where the rectangle comes out.
  SIZE_T done = 0;
  // TVM_GETITEMRECT takes the item handle at the start of the buffer and overwrites it with the
  // RECT.
  WriteProcessMemory(process.handle(), remote, &item, sizeof item, &done);
  // A nonzero wParam asks for the rectangle of the text only; on failure rc stays all zeros.
  if (SendMessageW(tree, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(remote)))
    ReadProcessMemory(process.handle(), remote, &rc, sizeof rc, &done);
  VirtualFreeEx(process.handle(), remote, 0, MEM_RELEASE);
  return rc;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // The focus may be in any window of that thread, not only in window or its children.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

bool BringToFront(HWND window) {
  return WaitUntil(
      [&] {
        if (GetForegroundWindow() == window) return true;
        // The system may refuse to change the foreground window, so the request is repeated every
        // 50 ms for up to 5 s.
        SetForegroundWindow(window);
        return false;
      },
      5000);
}

void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD k : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k;
    inputs.push_back(in);
  }
  // E.g. {VK_MENU, 'S'} becomes Alt down, S down, S up, Alt up.
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *--it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  // One SendInput call keeps other input from interleaving with these events.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

namespace {

struct ToolTipsState {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectToolTips(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<ToolTipsState*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Tool tips are top-level windows, so they are collected by process rather than by owner; the
  // class is compared case-insensitively.
  if (pid == st->pid && _wcsicmp(ClassOf(hwnd).c_str(), TOOLTIPS_CLASSW) == 0)
    st->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

std::wstring ToolTipText(const Process& process, HWND owner, HWND tool) {
  ToolTipsState st{process.pid(), {}};
  EnumWindows(CollectToolTips, reinterpret_cast<LPARAM>(&st));
  constexpr size_t kTextChars = 4096;
  const size_t bytes = sizeof(TTTOOLINFOW) + kTextChars * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process.handle(), nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return {};
  auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TTTOOLINFOW));
  std::wstring text;
  for (HWND tips : st.found) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = owner;
    // The tool's window handle serves as its id, as for tools registered by window.
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    SIZE_T done = 0;
    WriteProcessMemory(process.handle(), remote, &ti, sizeof ti, &done);
    // Tool tips that do not know this tool are skipped; the first that does gives the text.
    if (!SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(remote))) continue;
    // Only the lookup fields and the text pointer go back; the struct the tool tip filled in is
    // not read.
    ti.lpszText = remoteText;
    WriteProcessMemory(process.handle(), remote, &ti, sizeof ti, &done);
    // Zeroing the remote buffer makes a tool without text read as empty.
    std::wstring zero(kTextChars, L'\0');
    WriteProcessMemory(process.handle(), remoteText, zero.data(), kTextChars * sizeof(wchar_t),
                       &done);
    // wParam gives the buffer size in characters.
    SendMessageW(tips, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(remote));
    text.assign(kTextChars, L'\0');
    ReadProcessMemory(process.handle(), remoteText, text.data(), kTextChars * sizeof(wchar_t),
                      &done);
    text.resize(wcsnlen(text.c_str(), kTextChars));
    break;
  }
  VirtualFreeEx(process.handle(), remote, 0, MEM_RELEASE);
  return text;
}

COLORREF ScreenPixel(HWND hwnd, int x, int y) {
  POINT pt{x, y};
  ClientToScreen(hwnd, &pt);
  HDC screen = GetDC(nullptr);
  // The screen is read, so whatever covers the point is what is returned.
  COLORREF c = GetPixel(screen, pt.x, pt.y);
  ReleaseDC(nullptr, screen);
  return c;
}

// List boxes, combo boxes and check boxes.

namespace {

LRESULT SendWaiting(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR r = 0;
  // LB_ERR and CB_ERR are also -1, so callers treat failure and error the same; a count of -1 runs
  // no loop.
  if (!SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, 10000, &r)) return -1;
  return static_cast<LRESULT>(r);
}

}  // namespace

std::vector<std::wstring> ListBoxLines(HWND list) {
  std::vector<std::wstring> lines;
  LRESULT count = SendWaiting(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT len = SendWaiting(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // The lines read so far are returned at the first failure.
    if (len < 0) break;
    // LB_GETTEXT's buffer is marshalled by the system for another process's list box.
    std::wstring text(static_cast<size_t>(len) + 1, L'\0');
    LRESULT got = SendWaiting(list, LB_GETTEXT, static_cast<WPARAM>(i),
                              reinterpret_cast<LPARAM>(text.data()));
    // A failed read still appends an empty line, so indexes stay aligned with the list.
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    lines.push_back(text);
  }
  return lines;
}

void ClickListBoxLine(HWND list, int line) {
  SendWaiting(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
  // LB_SETCURSEL sends no notification, so LBN_SELCHANGE goes to the parent as a click would send
  // it; the call returns once the parent has handled it.
  SendWaiting(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
              reinterpret_cast<LPARAM>(list));
}

std::vector<std::wstring> ComboBoxExLines(const Process& process, HWND combo) {
  std::vector<std::wstring> lines;
  constexpr size_t kTextChars = 1024;
  const size_t bytes = sizeof(COMBOBOXEXITEMW) + kTextChars * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process.handle(), nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return lines;
  auto* remoteText =
      reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(COMBOBOXEXITEMW));
  LRESULT count = SendWaiting(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = i;
    item.pszText = remoteText;
    item.cchTextMax = static_cast<int>(kTextChars);
    SIZE_T done = 0;
    WriteProcessMemory(process.handle(), remote, &item, sizeof item, &done);
    std::wstring text(kTextChars, L'\0');
    // A failed CBEM_GETITEMW leaves the zeroed text, giving an empty line at that index.
    if (SendWaiting(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) > 0)
      ReadProcessMemory(process.handle(), remoteText, text.data(), kTextChars * sizeof(wchar_t),
                        &done);
    text.resize(wcsnlen(text.c_str(), kTextChars));
    lines.push_back(text);
  }
  VirtualFreeEx(process.handle(), remote, 0, MEM_RELEASE);
  return lines;
}

std::wstring ComboBoxExText(HWND combo) {
  auto edit = reinterpret_cast<HWND>(SendWaiting(combo, CBEM_GETEDITCONTROL, 0, 0));
  // A box without an edit yields null, and -1 marks a failed send; either falls back to the box's
  // own text.
  return Text(edit && edit != reinterpret_cast<HWND>(-1) ? edit : combo);
}

void ChooseComboBoxExLine(HWND combo, int line) {
  auto inner = reinterpret_cast<HWND>(SendWaiting(combo, CBEM_GETCOMBOCONTROL, 0, 0));
  if (!inner || inner == reinterpret_cast<HWND>(-1)) return;
  // CB_SETCURSEL sends no notification, hence the two sent below.
  SendWaiting(inner, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
  // The inner box reports to the combo box with images, which passes it on to its parent.
  for (int code : {CBN_SELCHANGE, CBN_SELENDOK})
    SendWaiting(combo, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(inner), code),
                reinterpret_cast<LPARAM>(inner));
}

bool Checked(HWND checkBox) {
  // Indeterminate and a failed send both read as unchecked.
  return SendWaiting(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND checkBox, bool checked) {
  SendWaiting(checkBox, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void PressButton(HWND button) {
  // Unlike Click this waits up to 10 s for the handler, so a handler that starts a modal loop
  // holds the call until the timeout.
  SendWaiting(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
              reinterpret_cast<LPARAM>(button));
}

}  // namespace qm::gui
