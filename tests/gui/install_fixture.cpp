/*
 * Builds in-memory ZIP archives of stored entries and gives InstallTest its helpers for driving
 * Setup.exe. The helpers open the main window on a written catalogue, press the action button on a
 * tree node, and wait for the process's windows to show or hide. They also answer message boxes
 * and read back the installed files. SetUp gives each test its own folder under the temporary
 * directory, named after the test, and TearDown removes it again. Open must run before
 * PressInstall, which relies on the main_ and tree_ that Open stores.
 */
#include "install_fixture.h"

#include <filesystem>
#include <fstream>

#include "win32/control_ids.h"

namespace qm::gui {

namespace {

// Reflected CRC-32 as ZIP stores it, computed bit by bit without a table; empty data leaves
// 0xFFFFFFFF, whose complement 0 is returned.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the low 16 bits little-endian, the byte order of every ZIP field; higher bits of v are
// dropped.
void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                    uint16_t flags) {
  std::string out, directory;
  for (const auto& [name, data] : entries) {
    // Where this entry's local header begins; the central directory record written below points
    // back to it.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(data);
    const uint32_t size = static_cast<uint32_t>(data.size());
    // Local header: version 20, the flags, stored, a fixed DOS time.
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, 0);
    Put16(out, 0x6000);
    Put16(out, 0x5A21);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(name.size()));
    Put16(out, 0);
    out += name;
    out += data;
    // The same entry's central directory record is collected apart and appended only after every
    // local entry.
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, flags);
    Put16(directory, 0);
    Put16(directory, 0x6000);
    Put16(directory, 0x5A21);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, static_cast<uint32_t>(name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    // External attributes: a name ending in "/" is marked as a directory (0x10), any other name as
    // an archive file (0x20).
    Put32(directory, !name.empty() && name.back() == '/' ? 0x10 : 0x20);
    Put32(directory, offset);
    directory += name;
  }
  // The directory starts where the local entries end; the end-of-central-directory record then
  // gives no disk split, the entry count twice, the directory's size and this offset, and no
  // comment.
  const uint32_t start = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, start);
  Put16(out, 0);
  return out;
}

void InstallTest::SetUp() {
  DiscTest::SetUp();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  target_ = std::wstring(temp) + L"qm_target_" + W(info->name());
  // Clears whatever an earlier run of the same test left in its folder.
  RemoveTree(target_);
}

void InstallTest::TearDown() {
  DiscTest::TearDown();
  RemoveTree(target_);
}

HWND InstallTest::Open(const std::string& catalogue, size_t nodes) {
  WriteFile("install.xml", catalogue);
  main_ = StartMain();
  if (!main_) return nullptr;
  tree_ = Control(main_, win32::IDC_TREE);
  // Only an expectation: with a wrong node count the test goes on and still gets main_.
  EXPECT_TRUE(WaitUntil([&] { return ReadTree(*setup_, tree_).size() == nodes; }, 10000));
  return main_;
}

void InstallTest::PressInstall(const std::wstring& caption) {
  std::vector<TreeItem> items = ReadTree(*setup_, tree_);
  std::vector<HTREEITEM> handles = TreeHandles(tree_);
  // Tree texts and handles are paired by position; the first node with the caption wins, and no
  // match gives a failure without any click.
  for (size_t i = 0; i < items.size() && i < handles.size(); ++i) {
    if (items[i].text == caption) {
      SelectTreeItem(tree_, handles[i]);
      Click(Control(main_, win32::IDC_INSTALL));
      return;
    }
  }
  ADD_FAILURE() << "no node " << U8(caption);
}

HWND InstallTest::WaitShown(const wchar_t* cls, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindWindowOf(setup_->pid(), cls);
        return found && Visible(found);
      },
      timeoutMs);
  // Checked again because WaitUntil may time out after finding a window that is still hidden.
  return found && Visible(found) ? found : nullptr;
}

bool InstallTest::WaitHidden(const wchar_t* cls, DWORD timeoutMs) {
  return WaitUntil(
      [&] {
        HWND w = FindWindowOf(setup_->pid(), cls);
        // Also true when no window of the class exists at all.
        return !w || !Visible(w);
      },
      timeoutMs);
}

std::wstring InstallTest::Field(HWND window, int id) {
  return Text(Control(window, id));
}

void InstallTest::Finish(HWND destination, const std::wstring& folder) {
  SetEditText(Control(destination, win32::IDC_INST_PATH), folder);
  Click(Control(destination, win32::IDC_INST_FINISH));
}

DWORD InstallTest::RunWithoutWindows(const std::wstring& args) {
  Process* p = StartSetup(args);
  if (!p) return 9999;
  const RunToEnd run = WatchUntilExit(*p, 120000);
  EXPECT_TRUE(run.ended) << "Setup.exe did not end";
  // #32770 is the dialog class that message boxes use.
  for (const wchar_t* cls : {win32::kMainWindowClass, win32::kInstallWindowClass, L"#32770"})
    EXPECT_FALSE(run.existed.count(cls)) << "a window appeared: " << U8(cls);
  return run.ended ? run.code : 9999;
}

std::wstring InstallTest::AnswerBox(int buttonId, DWORD timeoutMs) {
  auto box = WaitForMessageBox(*setup_, timeoutMs);
  if (!box) {
    ADD_FAILURE() << "no message box appeared";
    return {};
  }
  Answer(*box, buttonId);
  // Let the box go before the next one is looked for.
  WaitUntil([&] { return !IsWindow(box->hwnd); }, 5000);
  return box->text;
}

std::vector<std::pair<std::wstring, std::string>> InstallTest::FilesUnder(const std::wstring& dir) {
  std::vector<std::pair<std::wstring, std::string>> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Folders, such as a ZIP's "bin/" entry, are skipped; only regular files are read.
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.emplace_back(std::filesystem::relative(it->path(), dir).wstring(), bytes);
  }
  // Sorted by relative name first, so for example bin\chess.exe, bin\data.bin and readme.txt come
  // in that order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qm::gui
