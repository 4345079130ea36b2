// The script interpreter over the real Win32 services, run under Wine: registry strings read
// back from the registry, shell links read back through the shell, files, the clipboard,
// waiting for started programs, and the start-up and exit scripts of a window.
#include <windows.h>

#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "script/interpreter.h"
#include "script/path_vars.h"
#include "win32/kit/wide.h"
#include "win32/services/script_host.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {
namespace {

std::string ModuleDirectory() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::string path = Utf8(std::wstring_view(buf, n));
  return path.substr(0, path.rfind('\\'));
}

std::string Helper() {
  return ModuleDirectory() + "\\script_helper.exe";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Wide(path).c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(Wide(path).c_str(), std::ios::binary) << text;
}

std::optional<std::string> QueryString(HKEY root, const wchar_t* key, const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
  wchar_t buf[512];
  DWORD type = 0, bytes = sizeof buf;
  LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &bytes);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return Utf8(std::wstring_view(buf, bytes / sizeof(wchar_t) - 1));
}

// A scratch folder under the temporary directory, removed with its contents afterwards.
class ScriptWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Win32SystemInfo sys;
    dir_ = sys.TempDirectory() + "qm_script_" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(Wide(dir_).c_str(), nullptr));
    session_.StartDir = dir_;
    cat_.tree.Add("Chess", -1);
    cat_.MenuData.resize(1);
    selection_.selected = 0;
    selection_.destination = dir_ + "\\dest";
  }
  void TearDown() override {
    SetCurrentDirectoryW(Wide(ModuleDirectory()).c_str());
    std::wstring from = Wide(dir_) + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  void Run(const std::string& script) {
    script::ScriptContext ctx = MakeScriptContext(cat_, session_, selection_);
    script::RunScript(ctx, script);
  }

  std::string dir_;
  catalogue::Catalogue cat_;
  session::Session session_;
  script::FixedSelection selection_;
};

TEST_F(ScriptWin32Test, RegistryStringsAreReadBackFromTheRegistry) {
  Run("create registrystring: \"HKCU\\Software\\QuillmarshTest\\Short\" key: \"Path\" "
      "value: \"{destdir}\"\n"
      "create registrystring: \"HKEY_CURRENT_USER\\Software\\QuillmarshTest\\Long\\Deep\" "
      "key: \"\" value: \"default value\"\n"
      "create registrystring: \"Software\\QuillmarshTest\\NoRoot\" key: \"Name\" value: \"x\"\n"
      "create registrystring: \"hklm\\Software\\QuillmarshTest\" key: \"Path\" value: \"{win}\"\n"
      "create registrystring: \"HKEY_LOCAL_MACHINE\\Software\\QuillmarshTest\\Long\" "
      "key: \"Name\" value: \"Ünïcode ✓\"\n");
  Win32SystemInfo sys;
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, L"Software\\QuillmarshTest\\Short", L"Path"),
            dir_ + "\\dest");
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, L"Software\\QuillmarshTest\\Long\\Deep", L""),
            "default value");
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, L"Software\\QuillmarshTest\\NoRoot", L"Name"), "x");
  EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, L"Software\\QuillmarshTest", L"Path"),
            sys.WindowsDirectory());
  EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, L"Software\\QuillmarshTest\\Long", L"Name"),
            "Ünïcode ✓");

  // The same values through the service and {regkey=...}; other kinds of value fail to read.
  Win32Registry reg;
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QuillmarshTest", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD number = 7;
  RegSetValueExW(k, L"Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number);
  RegCloseKey(k);
  EXPECT_EQ(
      reg.ReadString(platform::RegRoot::CurrentUser, "Software\\QuillmarshTest", "Number").status,
      platform::RegRead::ReadFailed);
  platform::RegRead missing =
      reg.ReadString(platform::RegRoot::CurrentUser, "Software\\QuillmarshTest", "None");
  EXPECT_EQ(missing.status, platform::RegRead::Ok);
  EXPECT_EQ(missing.value, "");
  EXPECT_EQ(reg.ReadString(platform::RegRoot::CurrentUser, "Software\\QuillmarshNone", "x").status,
            platform::RegRead::NoKey);
  script::ScriptContext ctx = MakeScriptContext(cat_, session_, selection_);
  EXPECT_EQ(script::ConvertPath(ctx, "{regkey=hklm\\software\\quillmarshtest\\long:Name}\\a"),
            "Ünïcode ✓\\a");

  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuillmarshTest");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\QuillmarshTest");
}

TEST_F(ScriptWin32Test, FilesAreCopiedAndDeleted) {
  const std::string src = dir_ + "\\readme.txt";
  WriteFile(src, "new");
  WriteFile(dir_ + "\\ro.txt", "ro");
  SetFileAttributesW(Wide(dir_ + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // A relative source resolves against the current directory, the program folder.
  SetCurrentDirectoryW(Wide(dir_).c_str());
  Run("copy source: \"readme.txt\" destdir: \"{destdir}\\doc\\\"");
  const std::string copy = dir_ + "\\dest\\doc\\readme.txt";
  EXPECT_EQ(ReadFile(copy), "new");
  WriteFile(src, "newer");
  Run("copy source: \"" + src + "\" destdir: \"{destdir}\\doc\"");
  EXPECT_EQ(ReadFile(copy), "new");
  Run("copy source: \"" + src + "\" destdir: \"{destdir}\\doc\" flags: \"overwrite\"");
  EXPECT_EQ(ReadFile(copy), "newer");

  Run("delete filename: \"{destdir}\\doc\\readme.txt\"\n"
      "delete filename: \"{archivedir}\\ro.txt\"");
  Win32FileSystem fs;
  EXPECT_FALSE(fs.FileExists(copy));
  EXPECT_FALSE(fs.FileExists(dir_ + "\\ro.txt"));
  EXPECT_TRUE(fs.DirectoryExists(dir_ + "\\dest\\doc"));

  EXPECT_TRUE(script::MakeDir(fs, dir_ + "\\a\\b\\c\\"));
  EXPECT_TRUE(fs.DirectoryExists(dir_ + "\\a\\b\\c"));
  EXPECT_FALSE(script::MakeDir(fs, "\\\\server\\share\\dir"));
  EXPECT_TRUE(script::FCopy(fs, src, dir_ + "\\a\\x.txt"));
  EXPECT_TRUE(script::FCopy(fs, dir_ + "\\ro.txt.missing", dir_ + "\\a\\x.txt") == false);
}

TEST_F(ScriptWin32Test, TextGoesToTheClipboard) {
  Run("copy toclipboard: \"Serial ✓ 1234-ABCD\"");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(h, nullptr);
  std::string text = Utf8(static_cast<const wchar_t*>(GlobalLock(h)));
  GlobalUnlock(h);
  CloseClipboard();
  EXPECT_EQ(text, "Serial ✓ 1234-ABCD");
}

TEST_F(ScriptWin32Test, ExecuteFileWaitsForTheExitCode) {
  Win32MessagePump pump;
  Win32Shell shell(pump);
  EXPECT_EQ(shell.ExecuteFile("Open", Helper(), "exit3", "", platform::ShowMode::Normal, true), 3);
  EXPECT_EQ(shell.ExecuteFile("Open", Helper(), "exit3", "", platform::ShowMode::Normal, false), 0);

  // A file that does not exist: the shell may show its own message, which is answered here.
  std::atomic<bool> done = false;
  std::thread closer([&] {
    while (!done) {
      HWND box = FindWindowW(L"#32770", nullptr);
      DWORD pid = 0;
      if (box) GetWindowThreadProcessId(box, &pid);
      if (box && pid == GetCurrentProcessId()) PostMessageW(box, WM_COMMAND, IDOK, 0);
      Sleep(50);
    }
  });
  EXPECT_EQ(
      shell.ExecuteFile("Open", dir_ + "\\missing.exe", "", "", platform::ShowMode::Normal, true),
      -1);
  done = true;
  closer.join();
}

// Passes every call to the real shell and keeps what ExecuteFile returned.
class RecordingShell : public platform::Shell {
 public:
  explicit RecordingShell(platform::Shell& real) : real_(real) {}
  int ExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, platform::ShowMode show, bool wait) override {
    results.push_back(real_.ExecuteFile(verb, file, parameters, directory, show, wait));
    return results.back();
  }
  std::unique_ptr<platform::ShellLink> NewShellLink() override { return real_.NewShellLink(); }
  void NotifyFolderChanged(const std::string& folder) override {
    real_.NotifyFolderChanged(folder);
  }
  std::vector<int> results;

 private:
  platform::Shell& real_;
};

TEST_F(ScriptWin32Test, RunWaitsUnlessToldNotTo) {
  script::ScriptContext ctx = MakeScriptContext(cat_, session_, selection_);
  RecordingShell shell(*ctx.os.shell);
  ctx.os.shell = &shell;
  const std::string waited = dir_ + "\\waited.marker";
  script::RunScript(ctx, "run filename: \"" + Helper() + "\" parameters: \"exit3\"\n" +
                             "run filename: \"" + Helper() + "\" parameters: \"sleep 300 " +
                             waited + "\"");
  EXPECT_EQ(shell.results, (std::vector<int>{3, 0}));
  EXPECT_TRUE(Win32FileSystem().FileExists(waited));

  // Without waiting, the script is over while the program still sleeps.
  const std::string later = dir_ + "\\later.marker";
  script::RunScript(ctx, "run filename: \"" + Helper() + "\" parameters: \"sleep 4000 " + later +
                             "\" workingdir: \"{archivedir}\" flags: \"nowait,minimized\"");
  EXPECT_EQ(shell.results.back(), 0);
  EXPECT_FALSE(Win32FileSystem().FileExists(later));
  for (int i = 0; i < 300 && !Win32FileSystem().FileExists(later); ++i) Sleep(100);
  EXPECT_TRUE(Win32FileSystem().FileExists(later)) << "the program was not started";
}

struct LinkInfo {
  std::string path, workingDir;
};

std::optional<LinkInfo> LoadLink(const std::string& file) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return std::nullopt;
  IPersistFile* pf = nullptr;
  std::optional<LinkInfo> out;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
    if (SUCCEEDED(pf->Load(Wide(file).c_str(), STGM_READ))) {
      wchar_t path[MAX_PATH] = L"", dir[MAX_PATH] = L"";
      link->GetPath(path, MAX_PATH, nullptr, 0);
      link->GetWorkingDirectory(dir, MAX_PATH);
      out = LinkInfo{Utf8(path), Utf8(dir)};
    }
    pf->Release();
  }
  link->Release();
  return out;
}

TEST_F(ScriptWin32Test, ShortcutsOnTheDesktopAndInTheStartMenu) {
  const std::string target = dir_ + "\\dest\\Chess Game.exe";
  CreateDirectoryW(Wide(dir_ + "\\dest").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(Wide(Helper()).c_str(), Wide(target).c_str(), FALSE));
  script::ScriptState& state = ScriptStateInstance();
  state.ShortcutMessage.clear();
  Run("create shortcut: \"{desktop}\\Quillmarsh Chess\" filename: \"{destdir}\\Chess Game.exe\"\n"
      "create shortcut: \"{startmenuprg}\\Quillmarsh Games\\Chess\" "
      "filename: \"{destdir}\\Chess Game.exe\"");
  script::ScriptContext ctx = MakeScriptContext(cat_, session_, selection_);
  const std::string desktopLink = script::ConvertPath(ctx, "{desktop}\\Quillmarsh Chess.lnk");
  const std::string menuDir = script::ConvertPath(ctx, "{startmenuprg}\\Quillmarsh Games");
  const std::string menuLink = menuDir + "\\Chess.lnk";
  // The folders the shell itself reports.
  wchar_t desktop[MAX_PATH], programs[MAX_PATH];
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)));
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs)));
  EXPECT_TRUE(EqualsNoCase(desktopLink, Utf8(desktop) + "\\Quillmarsh Chess.lnk")) << desktopLink;
  EXPECT_TRUE(EqualsNoCase(menuDir, Utf8(programs) + "\\Quillmarsh Games")) << menuDir;
  EXPECT_EQ(state.ShortcutMessage, "\r\n\r\nShortcuts created in the Start Menu.");

  for (const std::string& file : {desktopLink, menuLink}) {
    std::optional<LinkInfo> info = LoadLink(file);
    ASSERT_TRUE(info.has_value()) << file;
    EXPECT_TRUE(EqualsNoCase(info->path, target)) << info->path;
    EXPECT_EQ(info->workingDir, dir_ + "\\dest\\");
  }

  // The bash side of this test reads the links with an independent reader.
  if (const char* out = std::getenv("QM_LINK_EXPORT_DIR")) {
    const std::string outDir = out;
    CopyFileW(Wide(desktopLink).c_str(), Wide(outDir + "\\desktop.lnk").c_str(), FALSE);
    CopyFileW(Wide(menuLink).c_str(), Wide(outDir + "\\startmenu.lnk").c_str(), FALSE);
    WriteFile(outDir + "\\expected.txt", target + "\n" + dir_ + "\\dest\\\n");
  }
  DeleteFileW(Wide(desktopLink).c_str());
  DeleteFileW(Wide(menuLink).c_str());
  RemoveDirectoryW(Wide(menuDir).c_str());
}

// A window that runs the start-up script on its first activation and the exit script on every
// close request, as the main window does.
struct ScriptedWindow {
  catalogue::Catalogue* cat;
  session::Session* session;
  script::FixedSelection* selection;
};

LRESULT CALLBACK ScriptedWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* w = reinterpret_cast<ScriptedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w && msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && w->session->FirstActivation) {
    w->session->FirstActivation = false;
    if (!w->cat->settings.StartupScript.empty()) {
      ShowWindow(hwnd, SW_SHOW);
      RunScriptGuarded(hwnd, w->cat->settings.StartupScript, *w->cat, *w->session, *w->selection);
    }
  } else if (w && msg == WM_CLOSE) {
    RunScriptGuarded(hwnd, w->cat->settings.ExitScript, *w->cat, *w->session, *w->selection);
    DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateScriptedWindow(ScriptedWindow* data) {
  static ATOM cls = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ScriptedWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmScriptedWindow";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(cls, 0);
  HWND hwnd = CreateWindowExW(0, L"QmScriptedWindow", L"scripted", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                              100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  return hwnd;
}

TEST_F(ScriptWin32Test, StartupScriptRunsOnceAndExitScriptOnEveryClose) {
  const std::string log = dir_ + "\\log.txt";
  cat_.settings.StartupScript =
      "run filename: \"" + Helper() + "\" parameters: \"append " + log + " start\"";
  cat_.settings.ExitScript =
      "run filename: \"" + Helper() + "\" parameters: \"append " + log + " exit\"";
  ScriptedWindow data{&cat_, &session_, &selection_};
  HWND main = CreateScriptedWindow(&data);
  ShowWindow(main, SW_SHOW);
  SetActiveWindow(main);
  PumpPendingMessages();
  EXPECT_TRUE(IsWindowVisible(main));

  // Another window takes the activation and gives it back: no second start-up run.
  catalogue::Catalogue otherCat;
  session::Session otherSession;
  otherSession.FirstActivation = false;
  ScriptedWindow otherData{&otherCat, &otherSession, &selection_};
  HWND other = CreateScriptedWindow(&otherData);
  ShowWindow(other, SW_SHOW);
  SetActiveWindow(other);
  PumpPendingMessages();
  SetActiveWindow(main);
  PumpPendingMessages();
  EXPECT_EQ(ReadFile(log), "start\n");

  // Closing through the system menu runs the exit script and is granted.
  SendMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(ReadFile(log), "start\nexit\n");
  // A second window of the same catalogue: its close request runs the exit script again.
  session_.FirstActivation = false;
  HWND again = CreateScriptedWindow(&data);
  SendMessageW(again, WM_CLOSE, 0, 0);
  EXPECT_EQ(ReadFile(log), "start\nexit\nexit\n");
  DestroyWindow(other);
}

// Finds the error box of this process, reads its text and presses OK.
std::string AnswerErrorBox() {
  for (int i = 0; i < 200; ++i) {
    if (HWND box = FindWindowW(L"#32770", L"Error")) {
      wchar_t text[512] = L"";
      GetDlgItemTextW(box, 0xFFFF, text, 512);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return Utf8(text);
    }
    Sleep(50);
  }
  return "no error box";
}

TEST_F(ScriptWin32Test, AnErrorThatEndsAScriptIsShownAndTheProgramGoesOn) {
  // Another thread holds the clipboard open, so the script cannot have it.
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    BOOL held = OpenClipboard(owner);
    SetEvent(opened);
    WaitForSingleObject(release, 30000);
    if (held) CloseClipboard();
    DestroyWindow(owner);
  });
  WaitForSingleObject(opened, 30000);

  std::string shown;
  std::thread answer([&] { shown = AnswerErrorBox(); });
  const std::string marker = dir_ + "\\after.txt";
  bool ok = RunScriptGuarded(nullptr,
                             "copy toclipboard: \"x\"\r\ncopy source: \"" + Helper() +
                                 "\" destdir: \"" + dir_ + "\\after\"",
                             cat_, session_, selection_);
  answer.join();
  SetEvent(release);
  holder.join();
  CloseHandle(opened);
  CloseHandle(release);

  EXPECT_FALSE(ok);
  EXPECT_EQ(shown, "Cannot open clipboard");
  EXPECT_FALSE(Win32FileSystem().DirectoryExists(dir_ + "\\after"));  // the script ended
  // The current directory went back to the program folder all the same.
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  EXPECT_TRUE(EqualsNoCase(Utf8(cwd), dir_));
}

}  // namespace
}  // namespace qm::win32
