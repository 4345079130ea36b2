// Archives made by the test's own writer: unsafe names, damage, unsupported methods, names in
// code page 437, ZIP64 with many entries and with offsets beyond 4 GB.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "engines/zip/zip_engine.h"
#include "zip_test_util.h"

namespace qm::engines::zip {
namespace {

namespace fs = std::filesystem;
using test::Noise;
using test::TempFolder;
using test::TestEntry;

// Outcome of one ExtractAll run: the value Extract returned, the engine's error code afterwards,
// and each entry's result keyed by entry name. A later report for the same name replaces the
// earlier one.
struct ExtractRun {
  int count = 0;
  ZipErr err = ZipErr::kOk;
  std::map<std::string, EntryResult> results;
};

// Extracts every entry of `archive` into `dest` without prompts, keeping folder names and
// overwriting existing files. The OnEntry callback captures `run` by reference, so results are
// only collected while Extract runs inside this function.
ExtractRun ExtractAll(const std::string& archive, const fs::path& dest) {
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = archive;
  z.ExtrBaseDir = PathToUtf8(dest);
  z.FSpecArgs = {"*.*"};
  z.ExtrOptions = {.dirNames = true, .overWrite = true};
  ExtractRun run;
  z.OnEntry = [&](const EntryResult& r) { run.results[r.name] = r; };
  run.count = z.Extract();
  run.err = z.ErrCode();
  return run;
}

// Twelve unsafe names follow one good entry. The run must count only the good entry, report each
// bad name as kUnsafeName, and leave exactly the good file and the archive itself under the
// temporary root.
TEST(ZipCrafted, UnsafeNamesAreRefusedAndNothingLeavesTheDestination) {
  const char* bad[] = {"../evil1.txt",  "a/../../evil2.txt",
                       "..\\evil3.txt", "/tmp/evil4.txt",
                       "\\evil5.txt",   "\\\\server\\share\\evil6.txt",
                       "C:\\evil7.txt", "c:evil8.txt",
                       "CON",           "sub/nul.txt",
                       "aux.c",         "sub/../../evil9.txt"};
  std::vector<TestEntry> entries{{.name = "good.txt", .data = "fine"}};
  for (const char* name : bad) entries.push_back({.name = name, .data = "EVIL"});
  TempFolder root;
  fs::path dest = root.path() / "dest";
  fs::create_directories(dest);
  test::WriteZip(root.path() / "bad.zip", entries);

  ExtractRun run = ExtractAll(root / "bad.zip", dest);
  EXPECT_EQ(run.count, 1);
  EXPECT_EQ(run.err, ZipErr::kEntryFailed);
  for (const char* name : bad) {
    ASSERT_TRUE(run.results.count(name)) << name;
    EXPECT_EQ(run.results[name].status, EntryResult::Status::kUnsafeName) << name;
  }
  // The whole tree under root is compared, not just dest, so a file written beside dest through
  // ".." would also show up here.
  EXPECT_EQ(test::FilesUnder(root.path()),
            (std::map<std::string, std::string>{
                {"dest/good.txt", "fine"}, {"bad.zip", test::ReadAll(root.path() / "bad.zip")}}));
}

// Each case pairs one bad entry with a good ok.txt in a fresh folder. The bad one must fail with
// the expected EntryError while ok.txt is still extracted, so one failing entry does not stop the
// batch.
TEST(ZipCrafted, DamagedEntriesFailAndLeaveNoFileBehind) {
  // Several blocks of data, so some are written before the check fails.
  const std::string big = Noise(1300 * 1000, 7) + std::string(900 * 1000, 'x');
  struct Case {
    const char* what;
    TestEntry entry;
    EntryError expected;
  } cases[] = {
      {"bad CRC, stored", {.name = "f.bin", .data = big, .badCrc = true}, EntryError::kCrc},
      {"bad CRC, deflate",
       {.name = "f.bin", .data = big, .deflate = true, .badCrc = true},
       EntryError::kCrc},
      {"BZip2 method",
       {.name = "f.bin", .data = "BZh91AY&SY", .method = 12},
       EntryError::kUnsupported},
      {"Deflate64 method", {.name = "f.bin", .data = big, .method = 9}, EntryError::kUnsupported},
      {"LZMA method", {.name = "f.bin", .data = big, .method = 14}, EntryError::kUnsupported},
      {"AES field on an entry that is not encrypted",
       {.name = "f.bin", .data = big, .extra = std::string("\x01\x99\x07\0\x02\0AE\x03\0\0", 11)},
       EntryError::kUnsupported},
      {"AES method without its field",
       {.name = "f.bin", .data = big, .flags = 1, .method = 99},
       EntryError::kUnsupported},
      {"stored data that is not deflate",
       {.name = "f.bin", .data = big, .method = 8},
       EntryError::kCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    fs::path dest = root.path() / "dest";
    test::WriteZip(root.path() / "a.zip", {c.entry, {.name = "ok.txt", .data = "ok"}});
    ExtractRun run = ExtractAll(root / "a.zip", dest);
    EXPECT_EQ(run.err, ZipErr::kEntryFailed);
    EXPECT_EQ(run.count, 1);
    // A decoding failure is reported as kDecodeError, and decodeError then tells CRC, unsupported
    // method and corrupt data apart.
    EXPECT_EQ(run.results["f.bin"].status, EntryResult::Status::kDecodeError);
    EXPECT_EQ(run.results["f.bin"].decodeError, c.expected);
    // Only the good entry is there: no partial file and no temporary file.
    EXPECT_EQ(test::FilesUnder(dest), (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
  }
}

// Flipping one byte with 0x55 in the middle of the layout's first chunk must make Test count no
// good entries and report kEntryFailed. Memory extraction of the same entry must return nothing
// rather than damaged text.
TEST(ZipCrafted, FlippedByteInDeflateDataIsCaught) {
  TempFolder root;
  std::string text;
  // The multiplier 7919 modulo 10007 makes the numbers jump around (0, 7919, 5831, 3743, ...)
  // instead of simply counting up.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  auto layout = test::LayoutZip({{.name = "t.txt", .data = text, .deflate = true}});
  std::string& bytes = layout.chunks[0].second;
  bytes[bytes.size() / 2] ^= 0x55;
  test::WriteZip(root.path() / "a.zip", layout);
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = root / "a.zip";
  EXPECT_EQ(z.Test(), 0);
  EXPECT_EQ(z.ErrCode(), ZipErr::kEntryFailed);
  EXPECT_FALSE(z.ExtractToMemory("t.txt").has_value());
}

// Each damaged or foreign file must fail when opened, with a count of 0, and must not even create
// dest. No folder may be made before the archive is accepted.
TEST(ZipCrafted, TruncatedOrForeignFilesAreNotArchives) {
  TempFolder root;
  auto layout = test::LayoutZip(
      {{.name = "a.txt", .data = Noise(5000, 1)}, {.name = "b.txt", .data = Noise(5000, 2)}});
  test::WriteZip(root.path() / "full.zip", layout);
  std::string full = test::ReadAll(root.path() / "full.zip");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in the central directory", full.substr(0, full.size() - 40)},
      {"cut in the data", full.substr(0, 3000)},
      {"end record only, directory missing", full.substr(full.size() - 22)},
      {"not a ZIP", std::string(1000, 'Q')},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteAll(root.path() / "t.zip", c.bytes);
    ExtractRun run = ExtractAll(root / "t.zip", root.path() / "dest");
    EXPECT_EQ(run.err, ZipErr::kOpenArchive);
    EXPECT_EQ(run.count, 0);
    EXPECT_FALSE(fs::exists(root.path() / "dest"));
  }
  // Data in front of the archive (a self-extracting program) do not matter.
  test::WriteAll(root.path() / "sfx.exe", std::string(7000, 'M') + full);
  ExtractRun sfx = ExtractAll(root / "sfx.exe", root.path() / "sfx");
  EXPECT_EQ(sfx.err, ZipErr::kOk);
  EXPECT_EQ(sfx.count, 2);
  // The central directory intact, but the data of the second entry cut away.
  std::string cut = full;
  // chunks[1].first is where the second entry's chunk starts. Erasing 4900 bytes from 100 bytes
  // past it keeps the central directory whole but moves it 4900 bytes earlier.
  size_t second = layout.chunks[1].first;
  cut.erase(second + 100, 4900);
  auto central = layout.chunks.back();
  // Move the directory's offset in the end record to where it now starts.
  uint32_t cdOffset = static_cast<uint32_t>(central.first - 4900);
  // The directory offset is the last four bytes before the 2-byte comment length, so it starts 6
  // bytes from the end. It is written little-endian, lowest byte first.
  for (int k = 0; k < 4; ++k) cut[cut.size() - 6 + k] = static_cast<char>(cdOffset >> (8 * k));
  test::WriteAll(root.path() / "cut.zip", cut);
  ExtractRun run = ExtractAll(root / "cut.zip", root.path() / "dest2");
  // a.txt still extracts. Only b.txt fails, as kTruncated, and it leaves no file behind.
  EXPECT_EQ(run.results["a.txt"].status, EntryResult::Status::kOk);
  EXPECT_EQ(run.results["b.txt"].status, EntryResult::Status::kDecodeError);
  EXPECT_EQ(run.results["b.txt"].decodeError, EntryError::kTruncated);
  EXPECT_FALSE(fs::exists(root.path() / "dest2" / "b.txt"));
}

// Flattens a layout into one string of layout.size bytes: zeros first, then each chunk copied in
// at its offset. Any byte that no chunk covers stays zero.
std::string Bytes(const test::ZipLayout& layout) {
  std::string out(layout.size, '\0');
  for (const auto& [offset, bytes] : layout.chunks) out.replace(offset, bytes.size(), bytes);
  return out;
}

// Sets the entry count, directory size and directory offset of a plain end record.
std::string WithEndRecord(std::string zip, uint16_t count, uint32_t size, uint32_t offset) {
  // The plain end record is taken to be the last 22 bytes, which means no archive comment. Fields
  // are little-endian: the two entry counts at 8 and 10 (both set to `count`), the directory size
  // at 12 and the directory offset at 16.
  size_t end = zip.size() - 22;
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) zip[end + at + k] = static_cast<char>(v >> (8 * k));
  };
  put(8, count, 2);
  put(10, count, 2);
  put(12, size, 4);
  put(16, offset, 4);
  return zip;
}

// Each case must be refused at open time, before dest exists, even where each single record could
// be read on its own.
TEST(ZipCrafted, InconsistentArchivesAreRefusedBeforeAnythingIsWritten) {
  std::vector<TestEntry> three{{.name = "a.txt", .data = Noise(2000, 1)},
                               {.name = "b.txt", .data = std::string(3000, 'b'), .deflate = true},
                               {.name = "c.txt", .data = "c"}};
  const std::string full = Bytes(test::LayoutZip(three));
  const uint32_t cdOffset = static_cast<uint32_t>(test::LayoutZip(three).chunks.back().first);
  // The directory size is everything between its start and the 22-byte end record.
  const uint32_t cdSize = static_cast<uint32_t>(full.size() - 22 - cdOffset);
  // 46 bytes is the fixed part of a central directory record, plus 5 for the name "c.txt". No
  // extra field or comment is assumed.
  const uint32_t lastRecord = 46 + 5;

  // Names are padded to two digits, zero00 to zero19. The nineteen records after the first are
  // built with sameAs = 0, which the case below describes as sharing one deflated entry.
  std::vector<TestEntry> bomb{test::ZeroEntry("zero00.bin", 1)};
  for (int i = 1; i < 20; ++i) {
    bomb.push_back({.name = "zero" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin",
                    .data = "",
                    .sameAs = 0});
  }
  auto shifted = three;
  // offsetShift = 1 on b.txt gives the case below: a record pointing one byte past its local
  // header.
  shifted[1].offsetShift = 1;
  TestEntry tooBig{.name = "big.bin", .data = "", .method = 0};
  tooBig.raw = "0123456789";
  // 1 << 30 is 1,073,741,824 bytes claimed for ten stored bytes. A stored entry holds its data as
  // is, so its size cannot exceed what the archive holds.
  tooBig.rawSize = 1 << 30;
  std::string gap = full;
  // Ten 'Z' bytes go between the directory and the end record. The case below then gives a
  // directory size of cdSize + 10, so the size covers the gap even though the gap holds no record.
  gap.insert(full.size() - 22, 10, 'Z');

  // In the "only the last record" case, count 1, size lastRecord and offset cdOffset + cdSize -
  // lastRecord describe just the c.txt record. That is a directory that looks whole on its own but
  // leaves a.txt and b.txt out.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"twenty records sharing one deflated entry (a zip bomb)", Bytes(test::LayoutZip(bomb))},
      {"a record pointing past its local header", Bytes(test::LayoutZip(shifted))},
      {"a stored entry recorded far larger than its data", Bytes(test::LayoutZip({tooBig}))},
      {"end record: no entries and an empty directory", WithEndRecord(full, 0, 0, cdOffset)},
      {"end record: only the last record",
       WithEndRecord(full, 1, lastRecord, cdOffset + cdSize - lastRecord)},
      {"end record: bytes between the records and the end record",
       WithEndRecord(gap, 3, cdSize + 10, cdOffset)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    test::WriteAll(root.path() / "t.zip", c.bytes);
    ExtractRun run = ExtractAll(root / "t.zip", root.path() / "dest");
    EXPECT_EQ(run.err, ZipErr::kOpenArchive);
    EXPECT_EQ(run.count, 0);
    EXPECT_FALSE(fs::exists(root.path() / "dest"));
  }
}

TEST(ZipCrafted, FileTimesOutOfRangeAreIgnored) {
  // NTFS times (100 ns units since 1601): a sound one is applied; one beyond what a file time
  // can hold leaves the DOS time of the record (2020-01-01 12:00, local time).
  auto ntfs = [](uint64_t ticks) {
    // The field is a 12-byte header followed by the tick value three times, each written as 8
    // bytes lowest first, 36 bytes in all.
    std::string x("\x0a\x00\x20\x00\0\0\0\0\x01\x00\x18\x00", 12);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 8; ++k) x.push_back(static_cast<char>(ticks >> (8 * k)));
    }
    return x;
  };
  const uint64_t k2021 = 132539328000000000ull;  // 2021-01-01 00:00:00 UTC
  TempFolder root;
  // huge.txt uses the all-ones tick value, and top.txt only the highest bit set. Both must fall
  // back to the record's DOS time.
  test::WriteZip(root.path() / "t.zip",
                 {{.name = "sound.txt", .data = "1", .extra = ntfs(k2021)},
                  {.name = "huge.txt", .data = "2", .extra = ntfs(~0ull)},
                  {.name = "top.txt", .data = "3", .extra = ntfs(1ull << 63)}});
  ExtractRun run = ExtractAll(root / "t.zip", root.path() / "d");
  EXPECT_EQ(run.err, ZipErr::kOk);
  EXPECT_EQ(run.count, 3);
  // Reads back the file's write time as whole seconds since the Unix epoch, through
  // file_clock::to_sys, so it can be compared with the expected values.
  auto seconds = [&](const char* name) {
    auto t = fs::last_write_time(root.path() / "d" / name);
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
  };
  EXPECT_EQ(seconds("sound.txt"), 1609459200);
  // The DOS time is local, so the expected value is built with mktime. tm_year counts from 1900,
  // tm_mon is left at 0, and tm_isdst -1 leaves daylight saving to the C library.
  std::tm dos{};
  dos.tm_year = 120;
  dos.tm_mday = 1;
  dos.tm_hour = 12;
  dos.tm_isdst = -1;
  const int64_t noon = static_cast<int64_t>(std::mktime(&dos));
  EXPECT_EQ(seconds("huge.txt"), noon);
  EXPECT_EQ(seconds("top.txt"), noon);
}

// A name is read as UTF-8 only with flag bit 0x800 or a Unix made-by value (high byte 0x03 of
// 0x031E). Otherwise it is read as code page 437, so the same two bytes give one letter for the
// third entry and two characters for the fourth.
TEST(ZipCrafted, NameEncodings) {
  TempFolder root;
  test::WriteZip(root.path() / "n.zip",
                 {
                     {.name = "\x82t\x82.txt", .data = "1"},                     // CP437, DOS
                     {.name = "na\xc3\xafve.txt", .data = "2", .flags = 0x800},  // UTF-8 flag
                     {.name = "\xc3\xbc.txt", .data = "3", .madeBy = 0x031E},    // Unix, UTF-8
                     {.name = "\xc3\xbc.dos", .data = "4"},                      // DOS: CP437
                 });
  ExtractRun run = ExtractAll(root / "n.zip", root.path() / "d");
  EXPECT_EQ(run.err, ZipErr::kOk);
  EXPECT_EQ(test::FilesUnder(root.path() / "d"),
            (std::map<std::string, std::string>{{"\xc3\xa9t\xc3\xa9.txt", "1"},
                                                {"na\xc3\xafve.txt", "2"},
                                                {"\xc3\xbc.txt", "3"},
                                                {"\xe2\x94\x9c\xe2\x95\x9d.dos", "4"}}));
}

TEST(ZipCrafted, PasswordInUtf8OrInTheAnsiCodePage) {
  // "pässwort": archivers on Windows encrypt with the ANSI bytes, others with UTF-8.
  const std::string utf8 = "p\xc3\xa4sswort", ansi = "p\xe4sswort";
  TempFolder root;
  test::WriteZip(
      root.path() / "p.zip",
      {{.name = "ansi.txt", .data = "A", .password = ansi},
       {.name = "utf8.txt", .data = std::string(5000, 'U'), .deflate = true, .password = utf8}});
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = root / "p.zip";
  // Only the UTF-8 form is set, yet the test requires the entry encrypted with the ANSI bytes to
  // open as well.
  z.Password = utf8;
  EXPECT_EQ(z.ExtractToMemory("ansi.txt"), std::optional<std::string>("A"));
  EXPECT_EQ(z.ExtractToMemory("utf8.txt"), std::optional<std::string>(std::string(5000, 'U')));
  // A password differing in that one letter must open nothing.
  z.Password = "passwort";
  EXPECT_FALSE(z.ExtractToMemory("ansi.txt").has_value());
}

// 70000 entries are more than the 65535 that a plain end record's 16-bit count can hold, so List
// and Test only see them all if the count is read from the ZIP64 records.
TEST(ZipCrafted, Zip64WithMoreThan65535Entries) {
  TempFolder root;
  std::vector<TestEntry> entries;
  const int n = 70000;
  entries.reserve(n + 1);
  for (int i = 0; i < n; ++i)
    entries.push_back({.name = "d/f" + std::to_string(i), .data = std::to_string(i)});
  entries[n - 1].flags = 8;  // with a data descriptor
  test::WriteZip(root.path() / "many.zip", entries);
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = root / "many.zip";
  EXPECT_EQ(z.List().size(), static_cast<size_t>(n));
  EXPECT_EQ(z.Test(), n);
  EXPECT_EQ(z.ErrCode(), ZipErr::kOk) << z.ErrMessage();
  // d/f69999 is entry n - 1, the one that carries the data descriptor.
  auto last = z.ExtractToMemory("d/f69999");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, "69999");
}

TEST(ZipCrafted, Zip64OffsetsBeyond4GB) {
  TempFolder root;
  // A hole of 4.25 GB before the second entry: its local header, the central directory and
  // the end records all lie beyond 4 GB.
  std::string text(300000, 'z');
  test::WriteZip(root.path() / "far.zip",
                 {{.name = "near.txt", .data = "near"},
                  {.name = "far.txt", .data = text, .deflate = true, .gapBefore = 4250000000ull}});
  ExtractRun run = ExtractAll(root / "far.zip", root.path() / "d");
  EXPECT_EQ(run.err, ZipErr::kOk);
  EXPECT_EQ(test::FilesUnder(root.path() / "d"),
            (std::map<std::string, std::string>{{"near.txt", "near"}, {"far.txt", text}}));
}

TEST(ZipCrafted, Zip64SizesAreReadInFull) {
  // Five bytes of data whose ZIP64 size field says 4 GB + 5: cut to 32 bits the sizes would
  // agree, so only a reader that keeps all 64 bits notices the entry cannot hold that much,
  // and refuses the archive.
  TempFolder root;
  const std::string hello = "hello";
  TestEntry e{.name = "short.bin", .data = ""};
  // raw holds the deflated five bytes, and rawCrc is the CRC of the plain text, so only the size
  // is false. rawSize is (1 << 32) + 5 = 4,294,967,301, whose low 32 bits are 5.
  e.raw = test::detail::Deflate(hello);
  e.rawSize = (1ull << 32) + hello.size();
  e.rawCrc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(hello.data()), 5));
  test::WriteZip(root.path() / "short.zip", {e});
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = root / "short.zip";
  // List returns nothing and Test counts nothing: the archive is refused at opening with a message
  // containing "damaged".
  EXPECT_TRUE(z.List().empty());
  EXPECT_EQ(z.ErrCode(), ZipErr::kOpenArchive);
  EXPECT_NE(z.ErrMessage().find("damaged"), std::string::npos) << z.ErrMessage();
  EXPECT_EQ(z.Test(), 0);
  EXPECT_EQ(z.ErrCode(), ZipErr::kOpenArchive);
}

// Inflates more than 4 GB (half a minute); run it with --gtest_also_run_disabled_tests.
TEST(ZipCrafted, DISABLED_Zip64EntryLargerThan4GB) {
  TempFolder root;
  // 4100 << 20 is 4,299,161,600 bytes, just above 2^32 = 4,294,967,296, so the entry's size needs
  // the full 64 bits.
  const uint64_t megabytes = 4100;  // a little more than 4 GB of zeros, 4 MB packed
  test::WriteZip(root.path() / "big.zip",
                 {test::ZeroEntry("zeros.bin", megabytes), {.name = "after.txt", .data = "after"}});
  ZipEngine z;
  z.Unattended = true;
  z.ZipFileName = root / "big.zip";
  auto entries = z.List();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, megabytes << 20);
  uint64_t total = 0;
  // TotalSize2Process carries the batch total. Since after.txt adds 5 bytes, it must equal the
  // zeros plus 5.
  z.OnProgress = [&](ProgressType t, const std::string&, int64_t size) {
    if (t == ProgressType::TotalSize2Process) total = static_cast<uint64_t>(size);
  };
  // Every byte is inflated and counted, and the CRC checked, without writing 4 GB to disk.
  EXPECT_EQ(z.Test(), 2);
  EXPECT_EQ(z.ErrCode(), ZipErr::kOk) << z.ErrMessage();
  EXPECT_EQ(total, (megabytes << 20) + 5);
  EXPECT_EQ(z.ExtractToMemory("after.txt"), std::optional<std::string>("after"));
}

}  // namespace
}  // namespace qm::engines::zip
