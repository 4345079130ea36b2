/*
 * Tests the RAR Archive reader, mostly through RunArchive: open an archive, optionally set a
 * password and callback, then read and process each header until the loop ends. The codes from
 * each step are kept in an Outcome and checked against what the test expects, along with the files
 * left in a scratch folder. Some tests read sample archives and compare results with an MD5 index
 * in the sample folder. Others use Rar5Writer to build small stored archives for cases no sample
 * covers, such as escaping names, links, bad checksums, wrong sizes and out-of-range times. The
 * last test goes through the package reader instead of Archive.
 */
#include "engines/rar/rar_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <set>

#include "engines/common/file_links.h"
#include "engines/rar/rar_reader.h"
#include "unit/engines/rar/rar_test_util.h"

namespace qm::engines::rar {
namespace {

namespace fs = std::filesystem;
using testing::Md5Hex;
using testing::Rar5Writer;
using testing::ReadAll;
using testing::SamplePath;
using testing::ScratchDir;

// Tests that read files from the sample folder start with this; tests that build their own
// archives with Rar5Writer do not use it.
#define REQUIRE_SAMPLES() QM_REQUIRE_SAMPLES()

// Collects what one RunArchive pass reports. Names keep header order and repeats, but codes and
// links are keyed by name, so a repeated name keeps only its last result.
struct Outcome {
  std::vector<std::string> names;
  std::set<std::string> links;
  std::map<std::string, int> codes;  // result of ProcessFile per entry
  int end = 0;                       // code that ended the header loop
  // The code from Open. When it is not kOk, every other field stays empty or zero.
  int open = 0;
};

// Runs the calls the installation makes: open, password, callback, then read and process
// every header until the loop ends.
Outcome RunArchive(const std::string& archive, OpenMode mode, int op, const std::string& dest,
                   const std::string* password = nullptr, Callback cb = nullptr) {
  // Password and callback are set after Open and before the first ReadHeader, because encrypted
  // headers already need them while the loop reads headers. Close is only reached when Open
  // succeeded.
  Outcome o;
  Archive a;
  o.open = a.Open(archive, mode);
  if (o.open != kOk) return o;
  if (password) a.SetPassword(*password);
  if (cb) a.SetCallback(cb);
  Header h;
  int r;
  while ((r = a.ReadHeader(&h)) == kOk) {
    o.names.push_back(h.name);
    if (h.redirection != Redirection::None) o.links.insert(h.name);
    o.codes[h.name] = a.ProcessFile(op, dest);
  }
  o.end = r;
  EXPECT_EQ(a.Close(), kOk);
  return o;
}

// Parses lines of the form "archive  md5  name" split at the first two double-space gaps. For
// example, "x.rar  ab12  d/f" gives out["x.rar"]["d/f"] = "ab12". The name may itself hold double
// spaces, but the archive and md5 fields cannot. A line without two gaps is skipped.
std::map<std::string, std::map<std::string, std::string>> LoadExpected() {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::istringstream in(ReadAll(PathFromUtf8(SamplePath("EXPECTED.md5"))));
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find("  ");
    if (a == std::string::npos) continue;
    size_t b = line.find("  ", a + 2);
    if (b == std::string::npos) continue;
    // The md5 field runs from a+2 for b-a-2 bytes, which is exactly the text between the two gaps.
    out[line.substr(0, a)][line.substr(b + 2)] = line.substr(a + 2, b - a - 2);
  }
  return out;
}

TEST(RarArchive, ReadableSamplesExtractAndMatchTheIndependentChecksums) {
  REQUIRE_SAMPLES();
  // The independent extractor wrote zeros for this entry, which spans several volumes; the
  // entry's own CRC32 confirms our content.
  const std::set<std::string> knownWrong = {
      "rar5_multiarchive.part01.rar/home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test"};
  auto expected = LoadExpected();
  // Guards against a missing or truncated index, which would otherwise let the loop pass with
  // almost nothing checked.
  ASSERT_GT(expected.size(), 15u);
  for (const auto& [archive, files] : expected) {
    SCOPED_TRACE(archive);
    ScratchDir dir;
    Outcome o = RunArchive(SamplePath(archive), OpenMode::Extract, kExtract, dir.utf8());
    ASSERT_EQ(o.open, kOk);
    EXPECT_EQ(o.end, kEndArchive);
    for (const auto& [name, code] : o.codes) {
      // Link entries in the hard-link sample must still give kOk. Only symbolic links may report
      // kCreateError, on systems that refuse to create them.
      bool symlink = o.links.count(name) && archive != "rar5_hardlink.rar";
      // Symbolic links inside the folder are made where the system allows it.
      if (symlink) {
        EXPECT_TRUE(code == kOk || code == kCreateError) << name;
      } else {
        EXPECT_EQ(code, kOk) << name;
      }
    }
    for (const auto& [name, md5] : files) {
      fs::path p = dir.path() / PathFromUtf8(name);
      // A known-wrong entry must still exist as a file; only its content comparison is skipped.
      ASSERT_TRUE(fs::is_regular_file(p)) << name;
      if (knownWrong.count(archive + "/" + name)) continue;
      EXPECT_EQ(Md5Hex(ReadAll(p)), md5) << name;
    }
  }
}

// Uses kTest with an empty destination, so content is decoded and checked but nothing is written.
// The entry counts are fixed per sample.
TEST(RarArchive, SamplesTheIndependentExtractorCouldNotReadTestClean) {
  REQUIRE_SAMPLES();
  struct Case {
    const char* archive;
    size_t entries;
  } cases[] = {
      {"rar2_v20.rar", 1},
      {"rar2_v20_multimember.rar", 2},
      {"rar4_solid.rar", 2},
      {"rar_multi_lzss_blocks.rar", 1},
      {"rar_multivolume.part0001.rar", 7},
      {"rar_ppmd_lzss_conversion.rar", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    Outcome o = RunArchive(SamplePath(c.archive), OpenMode::Extract, kTest, "");
    ASSERT_EQ(o.open, kOk);
    EXPECT_EQ(o.end, kEndArchive);
    EXPECT_EQ(o.names.size(), c.entries);
    for (const auto& [name, code] : o.codes) EXPECT_EQ(code, kOk) << name;
  }
}

TEST(RarArchive, EncryptedEntriesNeedTheirPassword) {
  REQUIRE_SAMPLES();
  struct Case {
    const char* archive;
    const char* password;  // nullptr: none set
    std::map<std::string, int> codes;
    int open;
    int end;
  } cases[] = {
      {"rar4_encrypted.rar",
       "password",
       {{"a.txt", kOk}, {"b.txt", kOk}, {"c.txt", kOk}, {"d.txt", kBadPassword}},
       kOk,
       kEndArchive},
      {"rar4_encrypted.rar",
       nullptr,
       {{"a.txt", kOk}, {"b.txt", kMissingPassword}, {"c.txt", kOk}, {"d.txt", kMissingPassword}},
       kOk,
       kEndArchive},
      {"rar5_encrypted.rar",
       "password2",
       {{"a.txt", kOk}, {"b.txt", kBadPassword}, {"c.txt", kOk}, {"d.txt", kOk}},
       kOk,
       kEndArchive},
      {"rar5_encrypted_filenames.rar",
       "password",
       {{"a.txt", kOk}, {"b.txt", kOk}, {"c.txt", kOk}, {"d.txt", kOk}},
       kOk,
       kEndArchive},
      {"rar5_encrypted_filenames.rar", "wrong", {}, kOk, kBadPassword},
      {"rar5_encrypted_filenames.rar", nullptr, {}, kOk, kMissingPassword},
      {"rar4_encrypted_filenames.rar",
       "password",
       {{"a.txt", kOk}, {"b.txt", kOk}, {"c.txt", kOk}, {"d.txt", kOk}},
       kOk,
       kEndArchive},
      {"rar4_encrypted_filenames.rar", "wrong", {}, kOk, kBadPassword},
      {"rar_encryption_data.rar",
       "12345678",
       {{"foo.txt", kOk}, {"bar.txt", kOk}},
       kOk,
       kEndArchive},
      {"rar_encryption_header.rar",
       "12345678",
       {{"foo.txt", kOk}, {"bar.txt", kOk}},
       kOk,
       kEndArchive},
      {"rar_encryption_partially.rar",
       "12345678",
       {{"foo.txt", kOk}, {"bar.txt", kOk}},
       kOk,
       kEndArchive},
      {"rar_encryption_data.rar",
       "1234567",
       {{"foo.txt", kBadPassword}, {"bar.txt", kBadPassword}},
       kOk,
       kEndArchive},
  };
  for (const Case& c : cases) {
    // The trace shows "(none)" for cases that set no password, which keeps the two
    // rar4_encrypted.rar cases apart.
    SCOPED_TRACE(std::string(c.archive) + " / " + (c.password ? c.password : "(none)"));
    ScratchDir dir;
    std::string pw = c.password ? c.password : "";
    Outcome o = RunArchive(SamplePath(c.archive), OpenMode::Extract, kExtract, dir.utf8(),
                           c.password ? &pw : nullptr);
    EXPECT_EQ(o.open, c.open);
    EXPECT_EQ(o.end, c.end);
    // For archives with encrypted file names, a wrong or missing password ends the header loop at
    // once with that code, so no entry is seen and the expected map is empty.
    EXPECT_EQ(o.codes, c.codes);
    // Nothing is left behind for an entry that failed: no garbage, no partial file.
    for (const auto& [name, code] : c.codes) {
      // Each expected entry must exist on disk exactly when its code is kOk.
      EXPECT_EQ(fs::exists(dir.path() / name), code == kOk) << name;
    }
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
    size_t good = 0;
    for (const auto& [name, code] : c.codes) good += code == kOk;
    // Counting every regular file under the folder also catches stray temporary or partial files
    // that do not carry an entry's name.
    EXPECT_EQ(files, good);
  }
}

TEST(RarArchive, PasswordCanComeFromTheCallback) {
  REQUIRE_SAMPLES();
  int asked = 0;
  // Returning 1 for kProcessData lets decoding continue; 0 is returned for other messages. For
  // kNeedPassword the buffer is p1 and its size is p2, and snprintf keeps the copy within that
  // size.
  Callback cb = [&](unsigned msg, intptr_t p1, intptr_t p2) {
    if (msg != kNeedPassword) return msg == kProcessData ? 1 : 0;
    ++asked;
    std::snprintf(reinterpret_cast<char*>(p1), size_t(p2), "%s", "password");
    return 1;
  };
  Outcome o = RunArchive(SamplePath("rar5_encrypted_filenames.rar"), OpenMode::Extract, kTest, "",
                         nullptr, cb);
  EXPECT_EQ(o.end, kEndArchive);
  EXPECT_EQ(o.names.size(), 4u);
  // One request covers all four entries, so the password given once is reused for the rest of the
  // archive.
  EXPECT_EQ(asked, 1);
}

TEST(RarArchive, DamagedSamplesEndWithAnErrorAndNeverCrash) {
  REQUIRE_SAMPLES();
  const char* damaged[] = {
      "rar_invalid1.rar",           "rar_overflow.rar",    "rar_ppmd_use_after_free.rar",
      "rar5_distance_overflow.rar", "rar5_bad_tables.rar", "rar5_truncated_huff.rar"};
  for (const char* name : damaged) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    Outcome o = RunArchive(SamplePath(name), OpenMode::Extract, kExtract, dir.utf8());
    // A damaged sample passes if any stage reports a problem: Open, the code that ends the loop,
    // or any entry's ProcessFile.
    bool failed = o.open != kOk || o.end != kEndArchive;
    for (const auto& [entry, code] : o.codes) failed |= code != kOk;
    EXPECT_TRUE(failed);
  }
  // A damaged archive whose end block is missing still gives its complete entry.
  ScratchDir dir;
  Outcome o = RunArchive(SamplePath("rar_noeof.rar"), OpenMode::Extract, kExtract, dir.utf8());
  // Only test.txt is checked. How the loop ends without an end block is left open.
  EXPECT_EQ(o.codes["test.txt"], kOk);
}

TEST(RarArchive, ListModeReportsNamesAndSizesWithoutDecoding) {
  REQUIRE_SAMPLES();
  Archive a;
  ASSERT_EQ(a.Open(SamplePath("rar_unicode.rar"), OpenMode::List), kOk);
  std::map<std::string, uint64_t> sizes;
  Header h;
  int r;
  while ((r = a.ReadHeader(&h)) == kOk) {
    sizes[h.name] = h.unpackedSize;
    // In List mode, kSkip with destination paths still gives kOk for every entry without decoding.
    EXPECT_EQ(a.ProcessFile(kSkip, "c:\\RARTEST", "c:\\RARTEST"), kOk);
  }
  EXPECT_EQ(r, kEndArchive);
  EXPECT_EQ(sizes["abcdefghijklmnopqrsテスト.txt"], 16u);
  EXPECT_EQ(sizes["表だよ/漢字長いファイル名long-filename-in-漢字.txt"], 5u);
  // The folder entry is listed, so its key exists even though it has no content size to check.
  EXPECT_EQ(sizes.count("表だよ/新しいフォルダ"), 1u);
  // Reading past the end keeps returning kEndArchive instead of failing differently.
  EXPECT_EQ(a.ReadHeader(&h), kEndArchive);
}

TEST(RarArchive, OpenReportsTheLibraryCodes) {
  ScratchDir dir;
  // A missing file, text without a RAR signature and a header whose CRC does not match give three
  // distinct codes.
  EXPECT_EQ(Archive().Open(PathToUtf8(dir.path() / "missing.rar"), OpenMode::List), kOpenError);
  std::ofstream(dir.path() / "text.rar", std::ios::binary) << "just some text, no archive";
  EXPECT_EQ(Archive().Open(PathToUtf8(dir.path() / "text.rar"), OpenMode::List), kBadArchive);
  std::string good = Rar5Writer::Build({{"a.txt", "hello"}});
  std::string broken = good;
  // Index 13 comes after the 8 signature bytes, the 4 CRC bytes and the one-byte header size, so
  // it lies in the CRC-covered bytes and the stored CRC no longer matches.
  broken[13] ^= 0x40;  // inside the archive header, under its CRC
  std::ofstream(dir.path() / "broken.rar", std::ios::binary) << broken;
  EXPECT_EQ(Archive().Open(PathToUtf8(dir.path() / "broken.rar"), OpenMode::List), kBadData);
}

TEST(RarArchive, AnArchiveCutInsideAnEntryIsBadData) {
  ScratchDir dir;
  std::string whole = Rar5Writer::Build({{"a.txt", "first"}, {"b.txt", std::string(500, 'b')}});
  // The end block is only a few bytes long, so removing 300 bytes cuts into the 500 bytes of
  // b.txt's data while its header stays whole.
  std::ofstream(dir.path() / "cut.rar", std::ios::binary) << whole.substr(0, whole.size() - 300);
  Outcome o =
      RunArchive(PathToUtf8(dir.path() / "cut.rar"), OpenMode::Extract, kExtract, dir.utf8());
  EXPECT_EQ(o.codes["a.txt"], kOk);
  // The header loop already ends with kBadData at b.txt, so ProcessFile is never called for it and
  // no file is created.
  EXPECT_EQ(o.codes.count("b.txt"), 0u);
  EXPECT_EQ(o.end, kBadData);
  EXPECT_FALSE(fs::exists(dir.path() / "b.txt"));
}

TEST(RarArchive, ProgressCallbackCountsEveryWrittenByte) {
  REQUIRE_SAMPLES();
  ScratchDir dir;
  uint64_t counted = 0;
  Callback cb = [&](unsigned msg, intptr_t, intptr_t p2) {
    // p2 carries the byte count of each kProcessData message. Summed across the solid archive, it
    // must equal the size of everything written.
    if (msg == kProcessData) counted += uint64_t(p2);
    return msg == kProcessData ? 1 : 0;
  };
  Outcome o = RunArchive(SamplePath("rar5_solid.rar"), OpenMode::Extract, kExtract, dir.utf8(),
                         nullptr, cb);
  uint64_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) total += e.file_size();
  }
  EXPECT_GT(total, 0u);
  EXPECT_EQ(counted, total);
}

TEST(RarArchive, VolumeSetsAnnounceEachVolumeAndStopWhenOneIsRefused) {
  REQUIRE_SAMPLES();
  for (const char* first : {"rar5_multiarchive.part01.rar", "rar_multivolume.part0001.rar"}) {
    SCOPED_TRACE(first);
    std::vector<std::string> volumes;
    Callback cb = [&](unsigned msg, intptr_t p1, intptr_t p2) {
      if (msg == kChangeVolume) {
        // Each volume switch must be a notification with the new volume's name in p1, because
        // every volume in these sets exists.
        EXPECT_EQ(p2, kVolumeNotify);
        volumes.push_back(reinterpret_cast<const char*>(p1));
      }
      return msg == kProcessData ? 1 : 0;
    };
    Outcome o = RunArchive(SamplePath(first), OpenMode::Extract, kTest, "", nullptr, cb);
    EXPECT_EQ(o.end, kEndArchive);
    for (const auto& [name, code] : o.codes) EXPECT_EQ(code, kOk) << name;
    ASSERT_GE(volumes.size(), 3u);
    // Takes the position of "part02.rar" if present, otherwise the position of "part0002.rar", so
    // the check passes when the first announced volume carries either naming style.
    EXPECT_NE(
        volumes[0].find("part02.rar") == std::string::npos ? volumes[0].find("part0002.rar") : 0,
        std::string::npos);

    // Refusing the change ends the entry that needs the next volume with an error.
    Callback refuse = [](unsigned msg, intptr_t, intptr_t) {
      // Returning -1 refuses the volume; kProcessData still gets 1 so decoding itself is not
      // stopped.
      return msg == kChangeVolume ? -1 : 1;
    };
    Outcome stopped = RunArchive(SamplePath(first), OpenMode::Extract, kTest, "", nullptr, refuse);
    bool failed = stopped.end != kEndArchive;
    for (const auto& [name, code] : stopped.codes) failed |= code != kOk;
    EXPECT_TRUE(failed);
  }
}

TEST(RarArchive, OldVolumeNamesAndAMissingVolumeSuppliedByTheCallback) {
  REQUIRE_SAMPLES();
  ScratchDir dir;
  // The same set under the old naming: set.rar, set.r00, set.r01, and set.r02 missing; the
  // callback is asked for it and names the file it was moved to.
  const char* names[] = {"set.rar", "set.r00", "set.r01", "moved.bin"};
  // Copies part0001 to part0004 under old-style names. The fourth volume goes to moved.bin, so
  // set.r02, the name computed after set.r01, never exists.
  for (int i = 0; i < 4; ++i) {
    fs::copy_file(
        PathFromUtf8(SamplePath("rar_multivolume.part000" + std::to_string(i + 1) + ".rar")),
        dir.path() / names[i]);
  }
  std::vector<std::pair<std::string, intptr_t>> asked;
  std::string replacement = PathToUtf8(dir.path() / "moved.bin");
  Callback cb = [&](unsigned msg, intptr_t p1, intptr_t p2) {
    if (msg != kChangeVolume) return 1;
    char* buf = reinterpret_cast<char*>(p1);
    // Records only the file name and the mode in p2, so the expected list does not depend on the
    // scratch folder's path.
    asked.emplace_back(fs::path(PathFromUtf8(buf)).filename().string(), p2);
    // Only a kVolumeAsk request gets an answer: the replacement path is written into p1, bounded
    // by kPathBufferSize.
    if (p2 == kVolumeAsk) std::snprintf(buf, kPathBufferSize, "%s", replacement.c_str());
    return 1;
  };
  Outcome o =
      RunArchive(PathToUtf8(dir.path() / "set.rar"), OpenMode::Extract, kTest, "", nullptr, cb);
  EXPECT_EQ(o.end, kEndArchive);
  EXPECT_EQ(o.names.size(), 7u);
  for (const auto& [name, code] : o.codes) EXPECT_EQ(code, kOk) << name;
  std::vector<std::pair<std::string, intptr_t>> expected = {
      {"set.r00", kVolumeNotify},
      {"set.r01", kVolumeNotify},
      {"set.r02", kVolumeAsk},
      {"moved.bin", kVolumeNotify}};  // the volume it supplied is announced like the others
  EXPECT_EQ(asked, expected);
}

TEST(RarArchive, EntriesNeverLeaveTheDestination) {
  ScratchDir dir;
  fs::path arc = dir.path() / "evil.rar";
  // Parent steps, absolute paths, drive paths, a path that climbs out through a folder and a
  // reserved device name. Each must be refused with kCreateError, while the plain entry still
  // extracts.
  Rar5Writer::Write(arc, {{"../escape.txt", "x"},
                          {"/abs.txt", "x"},
                          {"c:/drive.txt", "x"},
                          {"sub/../../up.txt", "x"},
                          {"NUL.txt", "x"},
                          {"ok/fine.txt", "fine"}});
  fs::path dest = dir.path() / "dest";
  fs::create_directories(dest);
  Outcome o = RunArchive(PathToUtf8(arc), OpenMode::Extract, kExtract, PathToUtf8(dest));
  EXPECT_EQ(o.end, kEndArchive);
  for (const auto& [name, code] : o.codes) {
    EXPECT_EQ(code, name == "ok/fine.txt" ? kOk : kCreateError) << name;
  }
  EXPECT_EQ(ReadAll(dest / "ok" / "fine.txt"), "fine");
  size_t count = 0;
  // Counts the whole scratch folder, not just dest, so a file written outside dest would raise the
  // count above the archive plus fine.txt.
  for (auto& e : fs::recursive_directory_iterator(dir.path())) count += e.is_regular_file();
  EXPECT_EQ(count, 2u);  // the archive and ok/fine.txt
}

TEST(RarArchive, LinksAreMadeOnlyWhenTheyStayInside) {
  ScratchDir dir;
  fs::path arc = dir.path() / "links.rar";
  Rar5Writer::Item target{"d/t.txt", "target"};
  Rar5Writer::Item inside{"d/in", ""};
  inside.symlinkTarget = "t.txt";
  Rar5Writer::Item up{"d/up", ""};
  // Relative to d, two parent steps lead out of dest into the scratch folder, where outside.txt
  // holds real content.
  up.symlinkTarget = "../../outside.txt";
  Rar5Writer::Item absolute{"abs", ""};
  absolute.symlinkTarget = "/etc/passwd";
  Rar5Writer::Item hard{"copy.txt", ""};
  hard.symlinkTarget = "d/t.txt";
  hard.hardLink = true;
  Rar5Writer::Item hardOut{"copy2.txt", ""};
  // Hard-link targets are taken from the archive root, so one parent step already leaves dest.
  hardOut.symlinkTarget = "../outside.txt";
  hardOut.hardLink = true;
  Rar5Writer::Write(arc, {target, inside, up, absolute, hard, hardOut});
  std::ofstream(dir.path() / "outside.txt") << "secret";
  fs::path dest = dir.path() / "dest";
  fs::create_directories(dest);
  Outcome o = RunArchive(PathToUtf8(arc), OpenMode::Extract, kExtract, PathToUtf8(dest));
  EXPECT_EQ(o.codes["d/up"], kCreateError);
  EXPECT_EQ(o.codes["abs"], kCreateError);
  EXPECT_EQ(o.codes["copy2.txt"], kCreateError);
  // symlink_status is used so a link left behind is detected even if it dangles or its target is
  // unreadable.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "d" / "up")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "abs")));
  EXPECT_FALSE(fs::exists(dest / "copy2.txt"));
  EXPECT_EQ(o.codes["copy.txt"], kOk);
  EXPECT_EQ(ReadAll(dest / "copy.txt"), "target");
  // A symbolic link that stays inside may still fail on systems that do not allow creating links.
  // Both outcomes are accepted, but a made link must resolve to the target's content.
  if (o.codes["d/in"] == kOk) {
    EXPECT_TRUE(fs::is_symlink(dest / "d" / "in"));
    EXPECT_EQ(ReadAll(dest / "d" / "in"), "target");
  } else {
    EXPECT_EQ(o.codes["d/in"], kCreateError);  // the system allows no links here
  }
}

TEST(RarArchive, ADictionaryOverTheCapIsAMemoryError) {
  ScratchDir dir;
  fs::path arc = dir.path() / "big.rar";
  Rar5Writer::Item item{"big.bin", std::string(64, '\0')};
  // The test expects a dictionary of 2 << 30 bytes from this field: 128 KB doubled 14 times is
  // 2^17 * 2^14 = 2^31.
  item.compression = (1u << 7) | (14u << 10);  // method 1, 2 GB dictionary
  item.declaredSize = uint64_t(3) << 30;
  Rar5Writer::Write(arc, {item});
  Archive a;
  ASSERT_EQ(a.Open(PathToUtf8(arc), OpenMode::Extract), kOk);
  Header h;
  ASSERT_EQ(a.ReadHeader(&h), kOk);
  EXPECT_EQ(h.dictionary, uint64_t(2) << 30);
  // The dictionary size alone triggers the error in kTest, before any data is decoded. The message
  // states the size in MB.
  EXPECT_EQ(a.ProcessFile(kTest), kNoMemory);
  EXPECT_NE(a.LastError().find("MB"), std::string::npos);
}

TEST(RarArchive, TimesAndAttributesAreApplied) {
  REQUIRE_SAMPLES();
  ScratchDir dir;
  Archive a;
  ASSERT_EQ(a.Open(SamplePath("rar5_win32.rar"), OpenMode::Extract), kOk);
  Header h;
  std::map<std::string, Header> headers;
  while (a.ReadHeader(&h) == kOk) {
    headers[h.name] = h;
    ASSERT_EQ(a.ProcessFile(kExtract, dir.utf8()), kOk) << h.name;
  }
  ASSERT_TRUE(headers.count("test.bin"));
  for (const auto& [name, hd] : headers) {
    if (hd.isDirectory || !hd.hasMtime) continue;
    auto ft = fs::last_write_time(dir.path() / name);
    // Converts the file clock to the system clock by the gap between the two clocks' current
    // times. Because the two now() calls differ slightly, the check below allows 2 seconds.
    auto sys = std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                   ft - fs::file_time_type::clock::now());
    int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    EXPECT_NEAR(double(seconds), double(hd.mtimeNs / 1000000000), 2.0) << name;
    // Attribute bit 1 is the Windows read-only flag, and it must appear on disk as a missing owner
    // write permission.
    bool readOnly =
        (fs::status(dir.path() / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    EXPECT_EQ(readOnly, (hd.attributes & 1) != 0) << name;
  }
}

TEST(RarArchive, CancellingFromTheCallbackStopsTheEntryAndRemovesIt) {
  REQUIRE_SAMPLES();
  ScratchDir dir;
  // Returning -1 on kProcessData cancels the entry during decoding; other messages get 0.
  Callback cb = [](unsigned msg, intptr_t, intptr_t) { return msg == kProcessData ? -1 : 0; };
  for (const char* name : {"rar5_compressed.rar", "rar_filter.rar", "testfile.rar3.rar"}) {
    SCOPED_TRACE(name);
    Outcome o = RunArchive(SamplePath(name), OpenMode::Extract, kExtract, dir.utf8(), nullptr, cb);
    ASSERT_EQ(o.codes.size(), 1u);
    EXPECT_EQ(o.codes.begin()->second, kUnknownError);
    // The same folder is reused for all three archives, so each cancelled entry must leave it
    // completely empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(RarArchive, ChecksumMismatchIsBadDataAndWritesNothing) {
  ScratchDir dir;
  fs::path arc = dir.path() / "crc.rar";
  // The second item has a flipped CRC, and the third is a folder, which gets no CRC from
  // Rar5Writer.
  Rar5Writer::Write(arc, {{"good.txt", "good"}, {"bad.txt", "bad", false, true}, {"d", "", true}});
  Outcome o = RunArchive(PathToUtf8(arc), OpenMode::Extract, kExtract, dir.utf8());
  EXPECT_EQ(o.codes["good.txt"], kOk);
  EXPECT_EQ(o.codes["bad.txt"], kBadData);
  EXPECT_EQ(o.codes["d"], kOk);
  EXPECT_FALSE(fs::exists(dir.path() / "bad.txt"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "d"));
  for (auto& e : fs::directory_iterator(dir.path())) {
    // No leftover temporary file whose name contains "qmpart" may remain after the failed entry.
    EXPECT_EQ(PathToUtf8(e.path()).find("qmpart"), std::string::npos);
  }
}

TEST(RarArchive, FileTimesOutOfRangeAreDroppedAndTheEntryStillExtracts) {
  // Windows file times: 100 ns ticks since 1601. Times are kept as nanoseconds since 1970 in
  // a signed 64-bit number; what does not fit is dropped as if the header had no time.
  struct Case {
    uint64_t ticks;
    bool kept;
    int64_t ns;
  } cases[] = {
      {132223104000000000ull, true, 1577836800000000000LL},  // 2020-01-01
      {208678456368547758ull, true, 9223372036854775800LL},  // the last tick in range (2262)
      {208678456368547759ull, false, 0},                     // one tick later
      {24211015631452242ull, true, -9223372036854775800LL},  // the first tick in range (1677)
      {24211015631452241ull, false, 0},                      // one tick earlier
      {0, false, 0},                                         // 1601
      {UINT64_MAX, false, 0},
      {uint64_t(1) << 63, false, 0},
  };
  ScratchDir dir;
  std::vector<Rar5Writer::Item> items;
  for (size_t i = 0; i < std::size(cases); ++i) {
    items.emplace_back("t" + std::to_string(i), "data " + std::to_string(i));
    items.back().fileTime = cases[i].ticks;
  }
  fs::path arc = dir.path() / "times.rar";
  Rar5Writer::Write(arc, items);
  // dest is not created beforehand, so the first ProcessFile must create it.
  fs::path dest = dir.path() / "dest";
  Archive a;
  ASSERT_EQ(a.Open(PathToUtf8(arc), OpenMode::Extract), kOk);
  Header h;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(a.ReadHeader(&h), kOk);
    EXPECT_EQ(h.hasMtime, cases[i].kept);
    if (cases[i].kept) {
      EXPECT_EQ(h.mtimeNs, cases[i].ns);
    }
    EXPECT_EQ(a.ProcessFile(kExtract, PathToUtf8(dest)), kOk);
    // Every entry extracts with its data whether its time was kept or dropped.
    EXPECT_EQ(ReadAll(dest / h.name), "data " + std::to_string(i));
  }
  EXPECT_EQ(a.ReadHeader(&h), kEndArchive);
  // Only t0 is checked on disk, against the same 1577836800 seconds its header carried.
  auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(dest / "t0"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count(),
            1577836800);
}

TEST(RarArchive, AnEntryWhoseSizeDiffersFromItsHeaderIsBadData) {
  // Nine bytes of data where the header records 29.
  struct Case {
    const char* what;
    bool noCrc;
    bool unknownSize;
    uint64_t declared;
    int code;
  } cases[] = {
      {"with a checksum", false, false, 29, kBadData},
      {"without a checksum", true, false, 29, kBadData},
      {"size flagged unknown, yet recorded", true, true, 29, kBadData},
      {"size flagged unknown and none recorded", true, true, 0, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Rar5Writer::Item item{"short.txt", "123456789"};
    item.noCrc = c.noCrc;
    item.unknownSize = c.unknownSize;
    item.declaredSize = c.declared;
    fs::path arc = dir.path() / "short.rar";
    Rar5Writer::Write(arc, {item, {"after.txt", "after"}});
    fs::path dest = dir.path() / "dest";
    // Both operations run on the same archive and destination. The following entry must stay
    // readable after the mismatch in either mode.
    for (int op : {kTest, kExtract}) {
      Outcome o = RunArchive(PathToUtf8(arc), OpenMode::Extract, op, PathToUtf8(dest));
      EXPECT_EQ(o.codes["short.txt"], c.code) << op;
      EXPECT_EQ(o.codes["after.txt"], kOk) << op;
    }
    EXPECT_EQ(fs::exists(dest / "short.txt"), c.code == kOk);
    EXPECT_EQ(ReadAll(dest / "after.txt"), "after");
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(dest)) files += e.is_regular_file();
    // Only after.txt should remain when short.txt fails, which shows no partial short.txt is kept.
    EXPECT_EQ(files, c.code == kOk ? 2u : 1u);  // nothing half-written is left
  }
}

TEST(RarArchive, NamesWithControlCharactersAreShownEscapedInItsMessage) {
  ScratchDir dir;
  fs::path arc = dir.path() / "names.rar";
  // The explicit length of 13 keeps the embedded NUL byte in the name instead of ending the string
  // there.
  Rar5Writer::Write(arc, {{std::string("evil\0name.txt", 13), "x"}, {"ok.txt", "ok"}});
  Archive a;
  ASSERT_EQ(a.Open(PathToUtf8(arc), OpenMode::Extract), kOk);
  Header h;
  ASSERT_EQ(a.ReadHeader(&h), kOk);
  EXPECT_EQ(a.ProcessFile(kExtract, PathToUtf8(dir.path() / "dest")), kCreateError);
  EXPECT_EQ(a.LastError().find('\0'), std::string::npos);
  // The message holds the name with the NUL written as \x00 and contains no raw NUL byte.
  EXPECT_NE(a.LastError().find("evil\\x00name.txt"), std::string::npos) << a.LastError();
}

TEST(RarArchive, AReadOnlyFileInTheWayIsACreateErrorAndStays) {
  ScratchDir dir;
  fs::path arc = dir.path() / "a.rar";
  Rar5Writer::Write(arc, {{"a.txt", "new"}});
  fs::path dest = dir.path() / "dest";
  fs::create_directories(dest);
  std::ofstream(dest / "a.txt") << "old";
  // Removing all write bits makes the file in the way read-only. By default this gives
  // kCreateError and leaves the old content.
  fs::permissions(dest / "a.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Outcome o = RunArchive(PathToUtf8(arc), OpenMode::Extract, kExtract, PathToUtf8(dest));
  EXPECT_EQ(o.codes["a.txt"], kCreateError);
  EXPECT_EQ(ReadAll(dest / "a.txt"), "old");
  // Once the caller has removed it, the entry is written.
  fs::permissions(dest / "a.txt", fs::perms::owner_write, fs::perm_options::add);
  fs::remove(dest / "a.txt");
  o = RunArchive(PathToUtf8(arc), OpenMode::Extract, kExtract, PathToUtf8(dest));
  EXPECT_EQ(o.codes["a.txt"], kOk);
  EXPECT_EQ(ReadAll(dest / "a.txt"), "new");
  // A caller that wants read-only files replaced says so.
  fs::permissions(dest / "a.txt", fs::perms::owner_write, fs::perm_options::remove);
  std::ofstream(dest / "a.txt") << "old";
  Archive a;
  a.SetReadOnlyFiles(ReadOnlyFiles::kReplace);
  ASSERT_EQ(a.Open(PathToUtf8(arc), OpenMode::Extract), kOk);
  Header h;
  ASSERT_EQ(a.ReadHeader(&h), kOk);
  EXPECT_EQ(a.ProcessFile(kExtract, PathToUtf8(dest)), kOk);
  EXPECT_EQ(ReadAll(dest / "a.txt"), "new");
}

TEST(RarArchive, AnEntryThatCannotBeWrittenKeepsTheSolidGroupReadable) {
  REQUIRE_SAMPLES();
  ScratchDir dir;
  // A read-only file and a folder in the way of two entries in the middle of the group.
  std::ofstream(dir.path() / "test2.bin") << "old";
  // Two entries from the middle of the solid group run into obstacles: a read-only file and a
  // folder.
  fs::permissions(dir.path() / "test2.bin", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(dir.path() / "test4.bin");
  Outcome o = RunArchive(SamplePath("rar5_solid.rar"), OpenMode::Extract, kExtract, dir.utf8());
  EXPECT_EQ(o.end, kEndArchive);
  for (const auto& [name, code] : o.codes) {
    EXPECT_EQ(code, name == "test2.bin" || name == "test4.bin" ? kCreateError : kOk) << name;
  }
  EXPECT_EQ(ReadAll(dir.path() / "test2.bin"), "old");
  // test6.bin comes after both failed entries. Its full size shows the solid stream was still
  // decoded through the entries that could not be written.
  EXPECT_EQ(fs::file_size(dir.path() / "test6.bin"), 4096u);
}

TEST(RarArchive, ProcessFileWithoutAHeaderFails) {
  ScratchDir dir;
  fs::path arc = dir.path() / "a.rar";
  Rar5Writer::Write(arc, {{"a.txt", "x"}});
  Archive a;
  ASSERT_EQ(a.Open(PathToUtf8(arc), OpenMode::Extract), kOk);
  // Before any ReadHeader there is no current entry, and ProcessFile reports failure.
  EXPECT_NE(a.ProcessFile(kTest), kOk);
  Header h;
  ASSERT_EQ(a.ReadHeader(&h), kOk);
  EXPECT_EQ(a.ProcessFile(kTest), kOk);
  // Each header can be processed only once; a second ProcessFile on the same header fails.
  EXPECT_NE(a.ProcessFile(kTest), kOk);  // already processed
  EXPECT_EQ(a.ReadHeader(&h), kEndArchive);
}

TEST(RarArchive, NextVolumeNames) {
  struct Case {
    const char* in;
    bool newNumbering;
    const char* out;
  } cases[] = {
      {"dir/set.part1.rar", true, "dir/set.part2.rar"},
      {"dir/set.part09.rar", true, "dir/set.part10.rar"},
      {"set.part0099.rar", true, "set.part0100.rar"},
      {"set.part9.rar", true, "set.part10.rar"},
      {"old.rar", false, "old.r00"},
      {"old.r00", false, "old.r01"},
      {"old.r99", false, "old.s00"},
      {"v1.2/old.RAR", false, "v1.2/old.r00"},
  };
  // New numbering increments the number before .rar and keeps its width until it overflows: 09
  // becomes 10, 0099 becomes 0100, 9 becomes 10. Old numbering goes .rar to .r00, and r99 rolls
  // over to s00. Upper-case RAR still gives r00, and a dot in a folder name is not taken for the
  // extension.
  for (const Case& c : cases) EXPECT_EQ(NextVolumeName(c.in, c.newNumbering), c.out) << c.in;
}

// The archiver's own link entries, through the package reader as the installation uses it:
// RAR 5 symbolic and hard links, and a RAR 3 symbolic link whose target is its data.
TEST(RarPackage, TheArchiversLinksBecomeLinksOrCopiesAndNeverFailTheExtraction) {
  // Checks both the listed link kind and target and the extracted result. A link becomes a link
  // when the system allows symbolic links, and otherwise a copy of its target's content, or is
  // skipped if it points to a folder.
  REQUIRE_SAMPLES();
  struct Link {
    std::string name;
    LinkKind kind;
    std::string listedTarget;  // empty: kept in the entry's data
    std::string target;        // the entry it stands for
  };
  struct Case {
    const char* archive;
    std::vector<Link> links;
  } cases[] = {
      {"rar5_symlink.rar",
       {{"symlink.txt", LinkKind::kSymbolic, "file.txt", "file.txt"},
        {"dirlink", LinkKind::kSymbolic, "dir", "dir"}}},
      {"rar5_hardlink.rar", {{"hardlink.txt", LinkKind::kHard, "file.txt", "file.txt"}}},
      {"rar.rar", {{"testlink", LinkKind::kSymbolic, "", "test.txt"}}},
  };
  ScratchDir dir;
  const fs::path probe = dir.path() / "probe";
  // A probe link to a path that does not exist shows whether this system allows symbolic links at
  // all. It is removed at once so the folder stays clean.
  const bool symbolic = MakeSymbolicLink(probe, "nowhere", false, nullptr);
  if (symbolic) RemoveLink(probe);
  auto reader = MakeRarReader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    engines::Result r;
    auto package = reader->Open({.path = SamplePath(c.archive)}, r);
    ASSERT_TRUE(package) << r.reason;
    std::vector<engines::EntryInfo> entries;
    ASSERT_TRUE(package->List(entries).ok());
    for (const Link& link : c.links) {
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const engines::EntryInfo& e) { return e.name == link.name; });
      ASSERT_NE(it, entries.end()) << link.name;
      EXPECT_EQ(it->link, link.kind) << link.name;
      EXPECT_EQ(it->linkTarget, link.listedTarget) << link.name;
    }
    // Records every entry the extraction reports as skipped, so the list can be compared with the
    // folder links expected to be left out.
    struct Events : engines::ExtractionEvents {
      void EntrySkipped(const engines::EntryInfo& e, const std::string&) override {
        skipped.push_back(e.name);
      }
      std::vector<std::string> skipped;
    } events;
    const fs::path out = dir.path() / c.archive;
    r = package->Extract({.destination = PathToUtf8(out)}, events);
    // Extraction must succeed as a whole even when links cannot be made.
    ASSERT_TRUE(r.ok()) << r.entry << ": " << r.reason;
    std::vector<std::string> skipped;
    for (const Link& link : c.links) {
      const fs::path at = out / link.name, target = out / link.target;
      if (fs::is_directory(target)) {
        // A link to a folder is made, or left out: there is nothing to copy.
        EXPECT_EQ(IsLink(at), symbolic) << link.name;
        if (!symbolic) skipped.push_back(link.name);
        continue;
      }
      // A hard link, or a symbolic link made as a copy, must match its target byte for byte. The
      // target must not be empty, or the comparison would prove nothing.
      EXPECT_EQ(ReadAll(at), ReadAll(target)) << link.name;
      EXPECT_FALSE(ReadAll(target).empty()) << link.name;
      // Only symbolic-link entries become actual links, and only when the probe succeeded. Hard
      // links are checked by content alone.
      EXPECT_EQ(IsLink(at), symbolic && link.kind == LinkKind::kSymbolic) << link.name;
    }
    // Only folder links on systems without symbolic links may be reported as skipped, and in the
    // order they were checked.
    EXPECT_EQ(events.skipped, skipped);
  }
}

}  // namespace
}  // namespace qm::engines::rar
