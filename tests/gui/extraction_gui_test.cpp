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

// The archiver's own link entries never fail an installation: a link to a file becomes a link
// or a copy of it; a link to a folder becomes a link, or is left out and the completion message
// says so.
TEST_F(ExtractionTest, RarLinksBecomeLinksOrCopiesAndTheInstallationCompletes) {
  QM_REQUIRE_SAMPLES();
  struct Case {
    const char* name;
    const char* sample;
    const char* file;
    const wchar_t* link;        // a link to a file
    const wchar_t* linked;      // that file
    const wchar_t* folderLink;  // a link to a folder, or nullptr
  };
  const Case cases[] = {
      {"Links5", "rar/rar5_symlink.rar", "links5.rar", L"symlink.txt", L"file.txt", L"dirlink"},
      {"Links3", "rar/rar.rar", "links3.rar", L"testlink", L"test.txt", nullptr},
  };
  std::string catalogue;
  for (const Case& c : cases) {
    WriteFile(std::string("Data\\") + c.file, Sample(c.sample));
    catalogue += Program(c.name, c.file, "");
  }
  ASSERT_TRUE(Open(catalogue, std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::wstring folder = target_ + L"\\" + W(c.name);
    StartInstall(W(c.name), folder);
    const std::wstring done = L"Done extracting " + W(c.name) + L" !";
    const std::wstring text = ExpectCompletion().text;
    const std::string data = ReadBytes(folder + L"\\" + c.linked);
    EXPECT_FALSE(data.empty());
    EXPECT_EQ(ReadBytes(folder + L"\\" + c.link), data);
    if (!c.folderLink) {
      EXPECT_EQ(text, done);
      continue;
    }
    const DWORD a = GetFileAttributesW((folder + L"\\" + c.folderLink).c_str());
    const bool linked = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    if (linked) {
      EXPECT_EQ(text, done);
    } else {
      EXPECT_EQ(a, INVALID_FILE_ATTRIBUTES);
      const std::wstring warning = L"\r\n\r\nThe link dirlink to dir was left out: ";
      EXPECT_EQ(text.substr(0, done.size() + warning.size()), done + warning) << U8(text);
    }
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
  // so the installation fails and is undone.
  StartInstall(L"Volumes", target_ + L"\\no");
  EXPECT_EQ(AnswerBox(IDNO), L"ready to process next volume");
  std::wstring failed = AnswerBox();
  EXPECT_TRUE(failed.ends_with(L" The installation has been undone.")) << U8(failed);
  ExpectEndedWithoutCompletion();
  EXPECT_FALSE(Exists(target_ + L"\\no"));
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
       {L"Wrong password for plans\\plan.txt The installation has been undone."}},
      {"WrongRar",
       SamplePackage("locked.rar", "rar/rar_encryption_data.rar"),
       "87654321",
       {L"Wrong password for locked.rar The installation has been undone."}},
      {"WrongAce",
       SamplePackage("locked.ace", "ace/v2/passwd2.ace"),
       "4321",
       {L"wrong password for passwd2.m4 The installation has been undone."}},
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
    EXPECT_FALSE(Exists(folder)) << FilesUnder(folder).size() << " files written";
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

// The question Cancel asks, with No as its default button.
constexpr wchar_t kCancelQuestion[] =
    L"Cancel the installation? Everything it has done so far will be undone.";

TEST_F(ExtractionTest, CancelWithYesUndoesEverythingAndTheNextInstallationStartsClean) {
  struct Row {
    const char* node;
    Package package;
    const char* size;
    const wchar_t* message;  // shown once everything is undone, or nullptr
  } rows[] = {
      // A large first entry, so the cancel arrives while it is written.
      {"Zip",
       MadeZip("big.zip", {engines::zip::test::ZeroEntry("big.bin", 64),
                           {.name = "after.txt", .data = "after"}}),
       "1", nullptr},
      {"Rar", SamplePackage("files.rar", "rar/rar5_multiple_files.rar"), "1",
       L"Installation cancelled by user!"},
      {"Ace", SamplePackage("dir2.ace", "ace/v2/dir2.ace"), "", nullptr},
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
    auto question = WaitForMessageBox(*setup_, 60000);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, kCancelQuestion);
    // No is the default: the push button Enter presses.
    EXPECT_EQ(GetWindowLongW(GetDlgItem(question->hwnd, IDNO), GWL_STYLE) & BS_TYPEMASK,
              BS_DEFPUSHBUTTON);
    Answer(*question, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question->hwnd); }, 5000));
    if (row.message) {
      EXPECT_EQ(AnswerBox(), row.message);
    }
    ExpectEndedWithoutCompletion();
    EXPECT_FALSE(Enabled(Control(Unpack(), IDC_UNP_CANCEL)));
    // Undone: the folder, which the installation made, is gone with everything in it.
    EXPECT_FALSE(Exists(folder));

    // The next installation starts clean: it runs to its end with Cancel enabled.
    StartInstall(W(row.node), folder + L"_again");
    Completion again = ExpectCompletion();
    EXPECT_EQ(again.text, L"Done extracting " + W(row.node) + L" !");
    EXPECT_TRUE(again.cancelEnabled);
    EXPECT_EQ(InstalledDigests(folder + L"_again"), package);
  }
}

TEST_F(ExtractionTest, CancelWithNoGoesOnToTheEnd) {
  const std::vector<TestEntry> entries = {engines::zip::test::ZeroEntry("big.bin", 64),
                                          {.name = "docs/after.txt", .data = "after"}};
  const Package package = MadeZip("big.zip", entries);
  WriteFile("Data\\big.zip", package.Bytes());
  ASSERT_TRUE(Open(Program("Big", "big.zip", "1"), 1));
  StartInstall(L"Big", target_);
  Click(Control(Unpack(), IDC_UNP_CANCEL));
  EXPECT_EQ(AnswerBox(IDNO), kCancelQuestion);
  EXPECT_EQ(ExpectCompletion().text, L"Done extracting Big !");
  EXPECT_EQ(InstalledDigests(target_), package.Expected());
}

// A package that fails half-way over a folder holding a file of the user's and an older,
// read-only copy of one of the package's files: the folder is left as it was, the older copy
// with its bytes, time and attributes.
TEST_F(ExtractionTest, APackageThatFailsHalfWayLeavesTheFolderAsItWas) {
  WriteFile("Data\\broken.zip",
            ZipBytes({{.name = "a.txt", .data = "aaaa"},
                      {.name = "lib/old.dll", .data = Noise(5000, 5), .deflate = true},
                      {.name = "lib/new/deep.txt", .data = "deep"},
                      {.name = "bad.bin", .data = Noise(3000, 6), .badCrc = true},
                      {.name = "c.txt", .data = "cccc"}}));
  ASSERT_TRUE(Open(Program("Broken", "broken.zip", "1"), 1));
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(target_ + L"\\lib")));
  const std::wstring mine = target_ + L"\\mine.txt", old = target_ + L"\\lib\\old.dll";
  for (const auto& [path, bytes] : {std::pair{mine, "the user's"}, std::pair{old, "old"}}) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << bytes;
  }
  FILETIME oldTime{0x12345600u, 0x01C0A000u};  // in 2001
  HANDLE h = CreateFileW(old.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &oldTime));
  CloseHandle(h);
  ASSERT_TRUE(SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY));

  StartInstall(L"Broken", target_);
  const std::wstring message = AnswerBox();
  EXPECT_EQ(message.rfind(L"The package is damaged: bad.bin", 0), 0u) << U8(message);
  EXPECT_TRUE(message.ends_with(L" The installation has been undone.")) << U8(message);
  ExpectEndedWithoutCompletion();
  auto files = FilesUnder(target_);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], (std::pair<std::wstring, std::string>{L"lib\\old.dll", "old"}));
  EXPECT_EQ(files[1], (std::pair<std::wstring, std::string>{L"mine.txt", "the user's"}));
  EXPECT_FALSE(Exists(target_ + L"\\lib\\new"));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(old.c_str(), GetFileExInfoStandard, &data));
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &oldTime), 0);
  SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_NORMAL);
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
    EXPECT_EQ(AnswerBox(IDYES), kCancelQuestion);
    ExpectEndedWithoutCompletion();
    EXPECT_FALSE(Exists(target_)) << "the installation was not undone";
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
  EXPECT_EQ(AnswerBox(),
            L"Not enough disk space to write data\\big.bin The installation has been undone.");
  ExpectEndedWithoutCompletion();
  EXPECT_FALSE(Exists(folder));
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(folder), ec);
}

}  // namespace
}  // namespace qm::gui
