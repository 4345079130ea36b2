// Extraction under Wine: Setup.exe unpacks ZIP, RAR and ACE packages from a disc the test
// writes, with passwords, volume sets, cancel, a read-only file in the way, a full disk, and
// the progress window that stays until the installation hides it.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "../unit/engines/zip/zip_test_util.h"
#include "install_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;
using engines::zip::test::TestEntry;

// Relative file name ("/" separators) -> MD5 in lower-case hex.
using Digests = std::map<std::string, std::string>;

std::string Slashes(std::wstring name) {
  std::replace(name.begin(), name.end(), L'\\', L'/');
  return U8(name);
}

// The digests of an ACE sample's list ("MD5  name" lines beside the archive).
Digests AceDigests(const std::string& archive) {
  Digests d;
  std::istringstream in(Sample("ace/" + archive + ".md5"));
  std::string md5, name;
  while (in >> md5 >> name) d[name] = md5;
  return d;
}

// The digests the RAR samples' list gives for one archive ("archive  MD5  name" lines).
Digests RarDigests(const std::string& archive) {
  Digests d;
  std::istringstream in(Sample("rar/EXPECTED.md5"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string a, md5, name;
    if (fields >> a >> md5 >> name && a == archive) d[name] = md5;
  }
  return d;
}

std::string ZipBytes(const std::vector<TestEntry>& entries) {
  engines::zip::test::ZipLayout layout = engines::zip::test::LayoutZip(entries);
  std::string out(layout.size, '\0');
  for (const auto& [offset, bytes] : layout.chunks) out.replace(offset, bytes.size(), bytes);
  return out;
}

// Bytes that do not compress: a fixed pseudo-random sequence.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

std::string Program(const std::string& name, const std::string& file, const std::string& size,
                    const std::string& more = "") {
  return "<PROGRAM>\r\n<NAME>" + name + "</NAME>\r\n<PGMNAME>" + file + "</PGMNAME>\r\n<SIZE>" +
         size + "</SIZE>\r\n<INSTALLPATH>C:\\" + name + "</INSTALLPATH>\r\n" + more +
         "</PROGRAM>\r\n";
}

// A package of the tables over the three kinds: a ZIP made here, or a sample archive, whose
// bytes and list are read only once the samples are known to be there.
struct Package {
  const char* file;              // its name in the disc's Data folder
  std::string made;              // the bytes of a ZIP made here
  Digests madeDigests;           // and its files
  const char* sample = nullptr;  // or a sample: "rar/NAME.rar", "ace/v2/NAME.ace"

  std::string Bytes() const { return sample ? Sample(sample) : made; }
  // Every file the package holds, by relative name, with its MD5.
  Digests Expected() const {
    if (!sample) return madeDigests;
    const std::string s = sample;
    if (s.starts_with("rar/")) return RarDigests(s.substr(4));
    return AceDigests(s.substr(4));
  }
};

Package MadeZip(const char* file, const std::vector<TestEntry>& entries) {
  Package p{file, ZipBytes(entries), {}, nullptr};
  for (const TestEntry& e : entries) {
    if (!e.name.empty() && e.name.back() == '/') continue;
    // Deflated data made beforehand (ZeroEntry) stands for that many zero bytes.
    p.madeDigests[e.name] = Md5Hex(e.raw.empty() ? e.data : std::string(e.rawSize, '\0'));
  }
  return p;
}

Package SamplePackage(const char* file, const char* sample) {
  return Package{file, {}, {}, sample};
}

// What the progress window showed while the completion message was up.
struct Completion {
  std::wstring text;
  int fileBar = -1;
  int totalBar = -1;
  std::wstring totalText;
  bool cancelEnabled = false;
};

class ExtractionTest : public InstallTest {
 protected:
  // Presses Install on the node and Finish with `folder` in the destination window.
  void StartInstall(const std::wstring& caption, const std::wstring& folder) {
    PressInstall(caption);
    HWND dest = WaitShown(kInstallWindowClass);
    ASSERT_TRUE(dest) << "no destination window for " << U8(caption);
    Finish(dest, folder);
  }

  HWND Unpack() { return FindWindowOf(setup_->pid(), kUnpackWindowClass); }

  int BarPosition(int id) {
    return static_cast<int>(SendMessageW(Control(Unpack(), id), PBM_GETPOS, 0, 0));
  }

  // Waits for the completion message, reads the progress window while it is up, answers it
  // and waits for the main window.
  Completion ExpectCompletion() {
    Completion c;
    auto box = WaitForMessageBox(*setup_, 120000);
    if (!box) {
      ADD_FAILURE() << "no completion message";
      return c;
    }
    c.text = box->text;
    c.fileBar = BarPosition(IDC_UNP_FILE_BAR);
    c.totalBar = BarPosition(IDC_UNP_TOTAL_BAR);
    c.totalText = Field(Unpack(), IDC_UNP_TOTAL);
    c.cancelEnabled = Enabled(Control(Unpack(), IDC_UNP_CANCEL));
    Answer(*box);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box->hwnd); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
    return c;
  }

  // After an installation that ended without finishing: the main window is back, the
  // installation windows are hidden and no completion message follows.
  void ExpectEndedWithoutCompletion() {
    EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
    EXPECT_TRUE(WaitHidden(kInstallWindowClass, 5000));
    EXPECT_TRUE(WaitHidden(kUnpackWindowClass, 5000));
    // A completion message would have come before the main window.
    if (!NoBox()) {
      auto box = WaitForMessageBox(*setup_, 5000);
      ADD_FAILURE() << "unexpected message: " << (box ? U8(box->text) : "");
      if (box) Answer(*box);
    }
  }

  static Digests InstalledDigests(const std::wstring& folder) {
    Digests d;
    for (const auto& [name, bytes] : FilesUnder(folder)) d[Slashes(name)] = Md5Hex(bytes);
    return d;
  }
};

// Every file a subset of the package's, with the package's content: nothing half-written is
// left under an entry's name.
void ExpectOnlyCompleteFiles(const Digests& installed, const Digests& package) {
  for (const auto& [name, md5] : installed) {
    auto it = package.find(name);
    if (it == package.end()) {
      ADD_FAILURE() << "unexpected file " << name;
    } else {
      EXPECT_EQ(md5, it->second) << name << " is not the package's file";
    }
  }
}

TEST_F(ExtractionTest, ZipPackageInFoldersIsInstalledByteForByteWithTheBarsFull) {
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "line " + std::to_string(i) + " of the manual\r\n";
  const std::vector<TestEntry> entries = {
      {.name = "bin/", .data = ""},
      {.name = "bin/tool.exe", .data = Noise(300000, 7), .deflate = true},
      {.name = "bin/lib/core.dll", .data = Noise(70000, 9)},
      {.name = "docs/manual.txt", .data = text, .deflate = true},
      {.name = "docs/empty.txt", .data = ""},
      {.name = "readme.txt", .data = "Read me first.\r\n", .deflate = true},
  };
  WriteFile("Data\\tools.zip", ZipBytes(entries));
  ASSERT_TRUE(Open(Program("Tools", "tools.zip", "1"), 1));

  StartInstall(L"Tools", target_);
  Completion c = ExpectCompletion();
  EXPECT_EQ(c.text, L"Done extracting Tools !");
  EXPECT_EQ(c.fileBar, 100);
  EXPECT_EQ(c.totalBar, 100);
  std::map<std::string, std::string> expected;
  size_t bytes = 0;
  for (const TestEntry& e : entries) {
    if (e.name.back() != '/') expected[e.name] = e.data;
    bytes += e.data.size();
  }
  // The engine's own total replaced the catalogue's far too small size of 1 KB.
  const std::wstring kb = std::to_wstring(bytes / 1024) + L" KB";
  EXPECT_EQ(c.totalText, kb + L" of " + kb);
  std::map<std::string, std::string> installed;
  for (const auto& [name, bytes] : FilesUnder(target_)) installed[Slashes(name)] = bytes;
  EXPECT_EQ(installed, expected);
  EXPECT_TRUE(WaitHidden(kUnpackWindowClass, 5000));
}

TEST_F(ExtractionTest, RarAndAceSamplesAreInstalledOneAfterTheOther) {
  QM_REQUIRE_SAMPLES();
  struct Case {
    const char* name;
    const char* sample;
    const char* file;
    Digests digests;
    // Packages of files below a kilobyte each move no bar, and finishing leaves bars at 0 as
    // they are.
    bool barsMove;
  };
  const Case cases[] = {
      {"Folders", "rar/rar_windows.rar", "win.rar", RarDigests("rar_windows.rar"), false},
      {"Solid", "rar/rar5_solid.rar", "solid.rar", RarDigests("rar5_solid.rar"), true},
      {"AceFolders", "ace/v2/dir2.ace", "dir2.ace", AceDigests("v2/dir2.ace"), true},
  };
  std::string catalogue;
  for (const Case& c : cases) {
    WriteFile(std::string("Data\\") + c.file, Sample(c.sample));
    // No size: the RAR listing or the ACE archive's own total stands in.
    catalogue += Program(c.name, c.file, "");
  }
  ASSERT_TRUE(Open(catalogue, std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    ASSERT_FALSE(c.digests.empty());
    const std::wstring folder = target_ + L"\\" + W(c.name);
    StartInstall(W(c.name), folder);
    Completion done = ExpectCompletion();
    EXPECT_EQ(done.text, L"Done extracting " + W(c.name) + L" !");
    if (c.barsMove) {
      EXPECT_EQ(done.fileBar, 100);
      EXPECT_EQ(done.totalBar, 100);
    }
    EXPECT_EQ(InstalledDigests(folder), c.digests);
  }
}

TEST_F(ExtractionTest, AceVolumeSetAsksBeforeEachVolume) {
  QM_REQUIRE_SAMPLES();
  for (const char* part : {"multivolume.ace", "multivolume.c00", "multivolume.c01"})
    WriteFile(std::string("Data\\") + part, Sample(std::string("ace/v1/") + part));
  ASSERT_TRUE(Open(Program("Volumes", "multivolume.ace", ""), 1));
  const Digests all = AceDigests("v1/multivolume.ace");

  StartInstall(L"Volumes", target_ + L"\\yes");
  for (int volume = 0; volume < 2; ++volume)
    EXPECT_EQ(AnswerBox(IDYES), L"ready to process next volume") << "volume " << volume + 1;
  EXPECT_EQ(ExpectCompletion().text, L"Done extracting Volumes !");
  EXPECT_EQ(InstalledDigests(target_ + L"\\yes"), all);

  // No at the first change of volume: the entry that goes on in the next volume is missing,
  // so the installation is incomplete and ends without finishing.
  StartInstall(L"Volumes", target_ + L"\\no");
  EXPECT_EQ(AnswerBox(IDNO), L"ready to process next volume");
  std::wstring incomplete = AnswerBox();
  EXPECT_NE(incomplete.find(L"The installation of Volumes is incomplete"), std::wstring::npos)
      << U8(incomplete);
  ExpectEndedWithoutCompletion();
  const Digests partial = InstalledDigests(target_ + L"\\no");
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), all.size());
  ExpectOnlyCompleteFiles(partial, all);
}

TEST_F(ExtractionTest, SpaceRefusalAndUncreatableFolderKeepTheDestinationWindow) {
  // Required sizes in kilobytes: about a petabyte, then less than a megabyte (never refused
  // for space).
  WriteFile("Data\\small.zip", MakeZip({{"a.txt", "a"}}));
  ASSERT_TRUE(
      Open(Program("Huge", "small.zip", "999999999999") + Program("Small", "small.zip", "1"), 2));

  StartInstall(L"Huge", target_);
  const std::wstring refusal = AnswerBox();
  const std::wstring needed =
      L"Not enough free disk space on target drive!\r\n\r\nSpace requested: 953,674.3 GB\r\n"
      L"Space available: ";
  EXPECT_EQ(refusal.substr(0, needed.size()), needed);
  HWND dest = FindWindowOf(setup_->pid(), kInstallWindowClass);
  EXPECT_TRUE(Visible(dest));
  EXPECT_FALSE(Visible(main_));
  EXPECT_FALSE(Exists(target_));
  EXPECT_TRUE(NoBox());
  PressButton(Control(dest, IDC_INST_CANCEL));
  ASSERT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));

  // A folder inside a file cannot be made; the field stays editable.
  WriteFile("plain.txt", "a file");
  const std::wstring inFile = disc_ + L"\\plain.txt\\Small";
  StartInstall(L"Small", inFile + L"\\");
  EXPECT_EQ(AnswerBox(), L"Unable to create the directory " + inFile);
  dest = FindWindowOf(setup_->pid(), kInstallWindowClass);
  EXPECT_TRUE(Visible(dest));
  EXPECT_FALSE(Visible(main_));
  EXPECT_EQ(Field(dest, IDC_INST_PATH), inFile);
  EXPECT_FALSE(GetWindowLongW(Control(dest, IDC_INST_PATH), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(NoBox());
}

// The tables below run the same steps over a package of each kind. The ZIP rows need no
// samples and always run; the RAR and ACE rows need the sample folder (without it the test
// ends as skipped after the ZIP row, or fails under CI).
TEST_F(ExtractionTest, TheCataloguePasswordOpensEachKind) {
  const std::vector<TestEntry> zip = {
      {.name = "plans/plan.txt",
       .data = "Top secret plans.\r\n",
       .deflate = true,
       .password = "s3cret"},
      {.name = "plans/map.bin", .data = Noise(100000, 3), .password = "s3cret"}};
  struct Row {
    const char* node;
    Package package;
    const char* password;
    const char* size;
    // Not in the samples' list: checked by sizes and CRC-32s as the archive's headers give them.
    bool byHeaders;
  } rows[] = {
      {"LockedZip", MadeZip("locked.zip", zip), "s3cret", "1", false},
      {"LockedRar", SamplePackage("locked.rar", "rar/rar_encryption_data.rar"), "12345678", "1",
       true},
      {"LockedAce", SamplePackage("locked.ace", "ace/v2/passwd2.ace"), "1234", "", false},
  };
  std::string catalogue;
  for (const Row& row : rows)
    catalogue += Program(row.node, row.package.file, row.size,
                         std::string("<ARCHIVE_PWD>") + row.password + "</ARCHIVE_PWD>\r\n");
  ASSERT_TRUE(Open(catalogue, std::size(rows)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    if (row.package.sample) QM_REQUIRE_SAMPLES();
    WriteFile(std::string("Data\\") + row.package.file, row.package.Bytes());
    const std::wstring folder = target_ + L"\\" + W(row.node);
    StartInstall(W(row.node), folder);
    EXPECT_EQ(ExpectCompletion().text, L"Done extracting " + W(row.node) + L" !");
    if (row.byHeaders) {
      auto files = FilesUnder(folder);
      ASSERT_EQ(files.size(), 2u);
      EXPECT_EQ(files[0].first, L"bar.txt");
      EXPECT_EQ(files[0].second.size(), 16u);
      EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(files[0].second.data()), 16), 0xCD90E2BEu);
      EXPECT_EQ(files[1].first, L"foo.txt");
      EXPECT_EQ(files[1].second.size(), 16u);
      EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(files[1].second.data()), 16), 0xA6AD865Cu);
    } else {
      EXPECT_EQ(InstalledDigests(folder), row.package.Expected());
    }
  }
}

TEST_F(ExtractionTest, AWrongCataloguePasswordEndsTheInstallationWithNothingWritten) {
  struct Row {
    const char* node;
    Package package;
    const char* password;
    std::vector<std::wstring> messages;
  } rows[] = {
      {"WrongZip",
       MadeZip("locked.zip", {{.name = "plans/plan.txt",
                               .data = "Top secret plans.\r\n",
                               .deflate = true,
                               .password = "s3cret"},
                              {.name = "map.bin", .data = Noise(1000, 3), .password = "s3cret"}}),
       "s3cr3t",
       {L"Wrong password for plans\\plan.txt"}},
      {"WrongRar",
       SamplePackage("locked.rar", "rar/rar_encryption_data.rar"),
       "87654321",
       {L"Wrong password for locked.rar"}},
      {"WrongAce",
       SamplePackage("locked.ace", "ace/v2/passwd2.ace"),
       "4321",
       {L"wrong password for passwd2.m4"}},
  };
  std::string catalogue;
  for (const Row& row : rows)
    catalogue += Program(row.node, row.package.file, "1",
                         std::string("<ARCHIVE_PWD>") + row.password + "</ARCHIVE_PWD>\r\n");
  ASSERT_TRUE(Open(catalogue, std::size(rows)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    if (row.package.sample) QM_REQUIRE_SAMPLES();
    WriteFile(std::string("Data\\") + row.package.file, row.package.Bytes());
    const std::wstring folder = target_ + L"\\" + W(row.node);
    StartInstall(W(row.node), folder);
    for (const std::wstring& message : row.messages) EXPECT_EQ(AnswerBox(), message);
    ExpectEndedWithoutCompletion();
    EXPECT_TRUE(FilesUnder(folder).empty()) << FilesUnder(folder).size() << " files written";
  }
}

TEST_F(ExtractionTest, AReadOnlyFileInTheWayIsReplacedByTheEntry) {
  struct Row {
    const char* node;
    Package package;
    const wchar_t* inTheWay;
  } rows[] = {
      {"Zip",
       MadeZip("files.zip", {{.name = "first.txt", .data = "first"},
                             {.name = "bin/tool.bin", .data = Noise(5000, 11), .deflate = true},
                             {.name = "last.txt", .data = "last"}}),
       L"bin\\tool.bin"},
      {"Rar", SamplePackage("files.rar", "rar/rar5_multiple_files.rar"), L"test2.bin"},
      {"Ace", SamplePackage("dir2.ace", "ace/v2/dir2.ace"), L"dir2\\gtk-3.0.m4"},
  };
  std::string catalogue;
  for (const Row& row : rows) catalogue += Program(row.node, row.package.file, "1");
  ASSERT_TRUE(Open(catalogue, std::size(rows)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    if (row.package.sample) QM_REQUIRE_SAMPLES();
    WriteFile(std::string("Data\\") + row.package.file, row.package.Bytes());
    const std::wstring folder = target_ + L"\\" + W(row.node);
    const std::wstring old = folder + L"\\" + row.inTheWay;
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(old).parent_path()));
    {
      std::ofstream out(std::filesystem::path(old), std::ios::binary);
      out << "an old copy";
    }
    ASSERT_TRUE(SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY));

    StartInstall(W(row.node), folder);
    EXPECT_EQ(ExpectCompletion().text, L"Done extracting " + W(row.node) + L" !");
    // The entry replaced the old file, and the entries after it were extracted too.
    EXPECT_EQ(InstalledDigests(folder), row.package.Expected());
  }
}

TEST_F(ExtractionTest, CancelBringsTheMainWindowBackAndTheNextInstallationStartsClean) {
  enum Left { kNothing, kOnlyCompleteFiles };
  struct Row {
    const char* node;
    Package package;
    const char* size;
    const wchar_t* message;  // shown after the cancel, or nullptr
    Left left;
  } rows[] = {
      // A large first entry, so the cancel arrives while it is written.
      {"Zip",
       MadeZip("big.zip", {engines::zip::test::ZeroEntry("big.bin", 64),
                           {.name = "after.txt", .data = "after"}}),
       "1", nullptr, kNothing},
      {"Rar", SamplePackage("files.rar", "rar/rar5_multiple_files.rar"), "1",
       L"Installation cancelled by user!", kOnlyCompleteFiles},
      {"Ace", SamplePackage("dir2.ace", "ace/v2/dir2.ace"), "", nullptr, kOnlyCompleteFiles},
  };
  std::string catalogue;
  for (const Row& row : rows) catalogue += Program(row.node, row.package.file, row.size);
  ASSERT_TRUE(Open(catalogue, std::size(rows)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    if (row.package.sample) QM_REQUIRE_SAMPLES();
    WriteFile(std::string("Data\\") + row.package.file, row.package.Bytes());
    const Digests package = row.package.Expected();
    const std::wstring folder = target_ + L"\\" + W(row.node);
    StartInstall(W(row.node), folder);
    // Both clicks wait in Setup's queue in this order; the extraction's message handling
    // delivers the second one while the package is unpacked.
    Click(Control(Unpack(), IDC_UNP_CANCEL));
    if (row.message) {
      EXPECT_EQ(AnswerBox(), row.message);
    }
    ExpectEndedWithoutCompletion();
    EXPECT_FALSE(Enabled(Control(Unpack(), IDC_UNP_CANCEL)));
    const Digests left = InstalledDigests(folder);
    switch (row.left) {
      case kNothing:
        // The entry being written is not left half-written, and nothing after it was started.
        EXPECT_TRUE(left.empty()) << left.size() << " files left";
        break;
      case kOnlyCompleteFiles:
        EXPECT_LT(left.size(), package.size());
        ExpectOnlyCompleteFiles(left, package);
        break;
    }

    // The next installation starts clean: it runs to its end with Cancel enabled.
    StartInstall(W(row.node), folder + L"_again");
    Completion again = ExpectCompletion();
    EXPECT_EQ(again.text, L"Done extracting " + W(row.node) + L" !");
    EXPECT_TRUE(again.cancelEnabled);
    EXPECT_EQ(InstalledDigests(folder + L"_again"), package);
  }
}

// The progress window cannot be closed while it is shown: its close box is greyed, and a close
// request (Alt+F4, or another program's) is a press of Cancel.
TEST_F(ExtractionTest, AClosedProgressWindowCancelsAndIsOnlyHidden) {
  WriteFile("Data\\zeros.zip", ZipBytes({engines::zip::test::ZeroEntry("zeros.bin", 400),
                                         {.name = "last.txt", .data = "last"}}));
  ASSERT_TRUE(Open(Program("Zeros", "zeros.zip", "1"), 1));
  for (UINT request : {static_cast<UINT>(WM_SYSCOMMAND), static_cast<UINT>(WM_CLOSE)}) {
    SCOPED_TRACE(request == WM_CLOSE ? "WM_CLOSE" : "SC_CLOSE");
    RemoveTree(target_);
    StartInstall(L"Zeros", target_);
    HWND unpack = WaitShown(kUnpackWindowClass);
    ASSERT_TRUE(unpack);
    TITLEBARINFO title{};
    title.cbSize = sizeof title;
    ASSERT_TRUE(GetTitleBarInfo(unpack, &title));
    EXPECT_TRUE(title.rgstate[5] & STATE_SYSTEM_UNAVAILABLE) << "the close box is not greyed";
    PostMessageW(unpack, request, request == WM_CLOSE ? 0 : SC_CLOSE, 0);
    ExpectEndedWithoutCompletion();
    EXPECT_FALSE(Exists(target_ + L"\\last.txt")) << "the extraction ran to its end";
    // Hidden by the installation, never closed.
    EXPECT_TRUE(IsWindow(unpack));
  }
}

TEST_F(ExtractionTest, FullDiskStopsWithTheFileNamedAndNoPartialFile) {
  // The test bed's small drive (a 2 MB tmpfs); only where the machine lets the bed mount one.
  ULARGE_INTEGER free{}, total{};
  if (GetDriveTypeW(L"T:\\") == DRIVE_NO_ROOT_DIR ||
      !GetDiskFreeSpaceExW(L"T:\\", &free, &total, nullptr) || total.QuadPart > (8u << 20))
    GTEST_SKIP() << "no small drive T: in the test bed (mounting a tmpfs needs root)";
  const std::wstring folder = L"T:\\qm_full";
  std::filesystem::remove_all(std::filesystem::path(folder));
  WriteFile("Data\\fill.zip", ZipBytes({{.name = "first.txt", .data = "first"},
                                        engines::zip::test::ZeroEntry("data/big.bin", 4),
                                        {.name = "last.txt", .data = "last"}}));
  // Less than a megabyte required: the space check lets it through.
  ASSERT_TRUE(Open(Program("Fill", "fill.zip", "100"), 1));

  StartInstall(L"Fill", folder);
  EXPECT_EQ(AnswerBox(), L"Not enough disk space to write data\\big.bin");
  ExpectEndedWithoutCompletion();
  std::vector<std::wstring> left;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(folder), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file())
      left.push_back(std::filesystem::relative(it->path(), folder).wstring());
  EXPECT_EQ(left, std::vector<std::wstring>{L"first.txt"});
  std::filesystem::remove_all(std::filesystem::path(folder), ec);
}

}  // namespace
}  // namespace qm::gui
