/*
 * Helpers and a gtest fixture for GUI tests of Setup.exe. SetUp gives each test a fresh disc
 * folder in the temp folder, holding a copy of Setup.exe, and a private folder that child programs
 * see as LOCALAPPDATA. TearDown removes both. Tests write or copy files into the disc, then start
 * Setup.exe with StartSetup or StartMain, which keep the process in setup_. Later methods read
 * setup_ to find its windows through the driver, so one of those two must run first. Free
 * functions convert between UTF-8 and wide strings, read files, hash bytes and build a one-colour
 * icon file.
 */
#include "disc_fixture.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "win32/control_ids.h"

namespace qm::gui {

// Uses two passes: the first call, with no buffer, returns the length in wide characters, and the
// second fills a string of that length. Empty input returns at once, before the size query.
std::wstring W(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Uses the same two-pass conversion as W, in the other direction.
std::string U8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

void RemoveTree(const std::wstring& dir) {
  // pFrom is a list of names ended by a double null; c_str supplies one null and the appended one
  // is the second. The result is ignored, so a missing folder is not an error.
  std::wstring from = dir + L'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hashes through CryptoAPI: a verify-only context, an MD5 hash object, then the data. If any step
// fails, hex stays empty. Both handles are released on every path.
std::string Md5Hex(const std::string& bytes) {
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  if (CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(prov, CALG_MD5, 0, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                    static_cast<DWORD>(bytes.size()), 0)) {
    BYTE digest[16];
    DWORD n = sizeof digest;
    if (CryptGetHashParam(hash, HP_HASHVAL, digest, &n, 0)) {
      const char* digits = "0123456789abcdef";
      for (DWORD i = 0; i < n; ++i) {
        // Writes two digits per byte, high nibble first, so 0xA3 becomes "a3".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
      }
    }
  }
  if (hash) CryptDestroyHash(hash);
  if (prov) CryptReleaseContext(prov, 0);
  return hex;
}

std::wstring ShellFolder(int csidl) {
  wchar_t buf[MAX_PATH];
  // Any result other than S_OK gives an empty path, including success codes such as S_FALSE.
  if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buf) !=
      S_OK)
    return {};
  return buf;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY k = nullptr;
  // Opens with KEY_READ only, so a key that exists but refuses reading counts as absent.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void DiscTest::SetUp() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Names come from the suite and test names, so each test has its own folder. The removal first
  // clears anything left by an earlier run.
  disc_ = std::wstring(temp) + L"qm_gui_" + W(info->test_suite_name()) + L"_" + W(info->name());
  RemoveTree(disc_);
  // A failed ASSERT here ends SetUp, and gtest then skips the test body.
  ASSERT_TRUE(CreateDirectoryW(disc_.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(W(QM_SETUP_EXE).c_str(), (disc_ + L"\\Setup.exe").c_str(), FALSE))
      << "Setup.exe not found at " << QM_SETUP_EXE;
  // The programs started here keep their journals of installations in a folder of the test's
  // own: a Setup.exe ended by a test in the middle of an installation is not found by the next
  // test's.
  appData_ =
      std::wstring(temp) + L"qm_appdata_" + W(info->test_suite_name()) + L"_" + W(info->name());
  RemoveTree(appData_);
  ASSERT_TRUE(CreateDirectoryW(appData_.c_str(), nullptr));
  // Changes this process's environment, which programs started afterwards inherit.
  SetEnvironmentVariableW(L"LOCALAPPDATA", appData_.c_str());
}

void DiscTest::TearDown() {
  // Releases the Setup process before the folders it ran from are deleted.
  setup_.reset();
  RemoveTree(disc_);
  RemoveTree(appData_);
}

void DiscTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::wstring path = disc_ + L"\\" + W(name);
  // Creates each parent folder in turn. For "a/b/c.txt" it makes disc\a, then disc\a/b. Folders
  // that already exist make CreateDirectoryW fail harmlessly.
  for (size_t i = disc_.size() + 1; i < path.size(); ++i)
    if (path[i] == L'\\' || path[i] == L'/') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

void DiscTest::CopyFixture(const std::string& fixture, const std::string& name) {
  std::wstring from = W(std::string(QM_FIXTURES_DIR) + "/" + fixture);
  ASSERT_TRUE(CopyFileW(from.c_str(), (disc_ + L"\\" + W(name)).c_str(), FALSE))
      << "fixture " << fixture << " missing";
}

Process* DiscTest::StartSetup(const std::wstring& args) {
  setup_.reset();
  // A previous Setup is released first. The new one runs with the disc folder as its working
  // folder.
  if (auto p = Process::Start(disc_ + L"\\Setup.exe", args, disc_)) setup_.emplace(std::move(*p));
  if (!setup_) {
    // GetLastError still holds the error from the failed start.
    ADD_FAILURE() << "Setup.exe did not start from " << U8(disc_) << " (error " << GetLastError()
                  << ")";
    return nullptr;
  }
  return &*setup_;
}

HWND DiscTest::StartMain(const std::wstring& args) {
  Process* p = StartSetup(args);
  if (!p) return nullptr;
  // The window is there before start-up has made its controls.
  HWND main = nullptr;
  // Polls up to 30 seconds. It stops early if the process ends, so a crash does not cost the full
  // wait.
  WaitUntil(
      [&] {
        main = FindWindowOf(p->pid(), win32::kMainWindowClass);
        return (main && Control(main, win32::IDC_TREE)) || !p->Running();
      },
      30000);
  // Returns a window only when the tree control exists as well.
  return main && Control(main, win32::IDC_TREE) ? main : nullptr;
}

std::wstring DiscTest::ExpectFailure() {
  if (!setup_) return {};
  // Sticky across polls, so a main window that shows and then closes before the box still counts.
  bool mainShown = false;
  HWND boxWindow = nullptr;
  WaitUntil(
      [&] {
        mainShown = mainShown || Visible(FindWindowOf(setup_->pid(), win32::kMainWindowClass));
        // "#32770" is the standard dialog class, which message boxes use.
        boxWindow = FindWindowOf(setup_->pid(), L"#32770");
        return boxWindow || !setup_->Running();
      },
      30000);
  // The box's text is read only after a dialog was seen. If the process ended first, this reports
  // no box.
  auto box = boxWindow ? WaitForMessageBox(*setup_, 5000) : std::nullopt;
  if (!box) {
    ADD_FAILURE() << "no message box appeared";
    return {};
  }
  Answer(*box);
  WaitUntil([&] { return !IsWindow(box->hwnd); }, 5000);
  // Records the window classes shown until exit, up to 15 seconds, for the two checks that follow.
  const RunToEnd after = WatchUntilExit(*setup_, 15000);
  EXPECT_TRUE(after.ended) << "Setup.exe did not end after the message";
  EXPECT_FALSE(after.shown.count(L"#32770")) << "another message box followed";
  EXPECT_FALSE(mainShown || after.shown.count(win32::kMainWindowClass)) << "the main window showed";
  return box->text;
}

bool DiscTest::NoBox() {
  // Without a started Setup the answer is false, not true.
  if (!setup_) return false;
  HWND app = FindWindowOf(setup_->pid(), win32::kApplicationClass);
  EXPECT_TRUE(app && Settle(app)) << "Setup.exe does not handle its messages";
  return FindWindowOf(setup_->pid(), L"#32770") == nullptr;
}

void DiscTest::InstallProbe(const std::string& name) {
  std::ifstream in(std::filesystem::path(W(QM_PROBE_EXE)), std::ios::binary);
  std::string probe(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(probe.empty()) << "probe program missing";
  WriteFile(name, probe);
  probeOut_ = disc_ + L"\\probe.txt";
  SetEnvironmentVariableW(L"QM_PROBE_OUT", probeOut_.c_str());
}

std::pair<std::string, std::string> DiscTest::ProbeRecord() {
  std::string written;
  WaitUntil(
      [&] {
        std::ifstream in(std::filesystem::path(probeOut_), std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), {});
        // Waits for exactly two newline-ended lines: folder, then command line.
        return std::count(written.begin(), written.end(), '\n') == 2;
      },
      15000);
  // Cleared so that Setup instances started later do not pass the probe output path on.
  SetEnvironmentVariableW(L"QM_PROBE_OUT", nullptr);
  size_t nl = written.find('\n');
  if (nl == std::string::npos) return {};
  // The second part keeps its trailing newline: "C:\d\nprobe.exe -x\n" gives {"C:\d", "probe.exe
  // -x\n"}.
  return {written.substr(0, nl), written.substr(nl + 1)};
}

std::string DiscTest::Lower(std::string s) {
  // Lowers in place using the ANSI code page, stopping at the first embedded null.
  CharLowerA(s.data());
  return s;
}

// Needs setup_ to be started. It returns the position in ReadTree's list, while SelectedMainNode
// returns the item's stored param.
int DiscTest::SelectedNode(HWND tree) {
  std::vector<TreeItem> items = ReadTree(*setup_, tree);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].selected) return static_cast<int>(i);
  return -1;
}

int DiscTest::SelectedMainNode(HWND tree) {
  for (const TreeItem& item : ReadTree(*setup_, tree))
    if (item.selected) return static_cast<int>(item.param);
  return -1;
}

HWND DiscTest::OpenSearch(HWND main) {
  Click(Control(main, win32::IDC_SEARCH));
  return WaitForSearchDialog();
}

HWND DiscTest::WaitForSearchDialog() {
  HWND dialog = nullptr;
  WaitUntil(
      [&] {
        dialog = FindWindowOf(setup_->pid(), win32::kSearchWindowClass);
        return Visible(dialog);
      },
      10000);
  // Returns a window only if it is visible, not merely found, within the ten seconds.
  return Visible(dialog) ? dialog : nullptr;
}

std::string ReadFixture(const std::string& fixture) {
  std::ifstream in(std::filesystem::path(W(std::string(QM_FIXTURES_DIR) + "/" + fixture)),
                   std::ios::binary);
  // A missing fixture is a non-fatal failure and yields empty bytes.
  EXPECT_TRUE(in.good()) << "fixture " << fixture << " missing";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Sample(const std::string& relative) {
  std::string bytes = ReadBytes(qm::test::SamplePath(relative).wstring());
  EXPECT_FALSE(bytes.empty()) << "sample " << relative << " missing in "
                              << qm::test::SampleFolderUtf8();
  return bytes;
}

// Builds an ICO: a 6-byte header (reserved 0, type 1, one image), a 16-byte directory entry, then
// the DIB at offset 22 = 6 + 16.
std::string MakeIconFile(COLORREF colour) {
  const int n = 16;
  std::string bmp;
  auto put32 = [&](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  // BITMAPINFOHEADER with the height doubled for the colour and mask rows.
  put32(bmp, 40);
  put32(bmp, n);
  put32(bmp, 2 * n);
  put16(bmp, 1);
  put16(bmp, 32);
  put32(bmp, 0);
  // Holds 16 × 16 × 4 = 1024 bytes of colour pixels.
  put32(bmp, static_cast<uint32_t>(n * n * 4));
  put32(bmp, 0);
  put32(bmp, 0);
  put32(bmp, 0);
  put32(bmp, 0);
  for (int i = 0; i < n * n; ++i) {
    // Pixels are stored blue, green, red, then alpha 255, so the icon is fully opaque.
    bmp.push_back(static_cast<char>(GetBValue(colour)));
    bmp.push_back(static_cast<char>(GetGValue(colour)));
    bmp.push_back(static_cast<char>(GetRValue(colour)));
    bmp.push_back(static_cast<char>(0xFF));
  }
  // The mask has 16 rows of 2 bytes each, padded to 4, giving 64 bytes. The whole DIB is 40 + 1024
  // + 64 = 1128 bytes.
  bmp.append(static_cast<size_t>(n * 4), '\0');  // AND mask, rows padded to 4 bytes
  std::string ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  ico.push_back(static_cast<char>(n));
  ico.push_back(static_cast<char>(n));
  // Sets the colour count to 0, as images with more than 256 colours use, and the reserved byte to
  // 0.
  ico.push_back(0);
  ico.push_back(0);
  put16(ico, 1);
  put16(ico, 32);
  // The image size is followed by the offset of the DIB.
  put32(ico, static_cast<uint32_t>(bmp.size()));
  put32(ico, 22);
  return ico + bmp;
}

}  // namespace qm::gui
