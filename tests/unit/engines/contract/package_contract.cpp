// The cases every package reader passes; the implementations are instantiated elsewhere
// (builtin_readers_test.cpp, and the library adapters' tests in tests/extra).
#include "unit/engines/contract/package_contract.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "engines/common/entry_writer.h"
#include "engines/common/file_links.h"
#include "engines/common/safe_path.h"
#include "sample_folder.h"
#include "unit/engines/folder_link.h"
#include "unit/engines/small_disk.h"

namespace qm::engines::contract {

// Hashes with libgcrypt and spells the 16 digest bytes as 32 lowercase hex digits, the form the
// samples' MD5 lists are compared in. gcry_check_version(nullptr) sets the library up before the
// first hash and is called again on each call.
std::string Md5Of(const std::string& data) {
  gcry_check_version(nullptr);
  unsigned char digest[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, digest, data.data(), data.size());
  std::string hex;
  char buf[3];
  for (unsigned char c : digest) {
    // Each byte becomes two hex digits; `buf` holds those two plus the terminating zero.
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return hex;
}

namespace {

// A fresh folder, removed with everything in it (read-only files too) at the end.
class Folder {
 public:
  // A random suffix keeps parallel runs apart, and remove_all first clears any folder left under
  // the same name by an earlier run.
  Folder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("qm_contract_" + std::to_string(rd()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Owner rights are added back to every entry first, so the read-only files the cases make can be
  // removed too. All errors go to `ec`, so the destructor never throws.
  ~Folder() {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(path_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Gives a UTF-8 string path, the form OpenRequest and extraction destinations take in these
  // cases.
  std::string operator/(const std::string& rel) const { return PathToUtf8(path_ / rel); }

 private:
  fs::path path_;
};

// A missing or unreadable file gives an empty string, not an error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the parent folders first; an existing file is truncated.
void WriteAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// Every regular file under `root`: relative name with "/" -> content.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With an error code, a missing root gives an empty map, which the cases use to show that
  // nothing was written.
  for (auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (!e.is_regular_file()) continue;
    std::string rel = PathToUtf8(fs::relative(e.path(), root));
    // Backslashes become "/", so the relative names match the package names on every platform.
    for (char& c : rel)
      if (c == '\\') c = '/';
    files[rel] = ReadAll(e.path());
  }
  return files;
}

// Deterministic bytes that barely compress: each step advances a 32-bit linear congruential state
// (unsigned arithmetic wraps) and keeps its top 8 bits. The same n and seed always give the same
// string, so a case can compare its output with it.
std::string Noise(size_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// Records the events as lines ("begin NAME", "data N", "done NAME") and answers the cancel
// poll from `cancelWhen`.
class Recorder : public ExtractionEvents {
 public:
  // `current` is the entry whose begin came last; Progress credits its bytes to that entry.
  void EntryBegins(const EntryInfo& e) override {
    log.push_back("begin " + e.name);
    current = e.name;
  }
  // `data` sums the bytes per entry and `blocks` counts the Progress calls per entry; cancel
  // predicates such as the one in CancellingLeavesNoPartialFile read `blocks`.
  void Progress(uint64_t bytes) override {
    log.push_back("data " + std::to_string(bytes));
    data[current] += bytes;
    ++blocks[current];
  }
  void EntryDone(const EntryInfo& e) override {
    log.push_back("done " + e.name);
    done.push_back(e.name);
  }
  void EntrySkipped(const EntryInfo& e, const std::string& why) override {
    log.push_back("skipped " + e.name);
    skipped[e.name] = why;
  }
  // Without a `cancelWhen`, a recorder never asks to cancel.
  bool CancelRequested() override { return cancelWhen && cancelWhen(*this); }

  std::vector<std::string> log;
  std::vector<std::string> done;
  std::map<std::string, std::string> skipped;  // name -> why
  std::map<std::string, uint64_t> data;
  std::map<std::string, int> blocks;
  std::string current;
  std::function<bool(const Recorder&)> cancelWhen;
};

// Answers password questions with `answer`, and remembers what was asked.
class Asker : public PackageQuestions {
 public:
  // Every question is recorded. When the reader says the last password was wrong, the question is
  // declined, so only the first answer is ever offered.
  std::optional<std::string> Password(const std::string& entry, bool wrong) override {
    asked.emplace_back(entry, wrong);
    return wrong ? std::nullopt : answer;
  }
  std::optional<std::string> answer;
  std::vector<std::pair<std::string, bool>> asked;
};

// A failed open is recorded with its failure name and reason but does not stop the case; callers
// follow with ASSERT_TRUE on the pointer.
std::unique_ptr<Package> OpenOrFail(PackageReader& reader, const OpenRequest& request) {
  Result r;
  std::unique_ptr<Package> p = reader.Open(request, r);
  EXPECT_TRUE(p) << FailureName(r.failure) << ": " << r.reason;
  return p;
}

// For assertion messages: failure name, entry in brackets, then reason, e.g. "damaged data
// [bad.txt] " followed by the reader's reason.
std::string Describe(const Result& r) {
  return std::string(FailureName(r.failure)) + " [" + r.entry + "] " + r.reason;
}

// The shared tree holds a directory entry before its file, an empty file, 300000 noise bytes that
// a reader may deliver in several blocks, and a small last file. Its order is the order List and
// the events must follow; being static, it is built once.
const std::vector<FileSpec>& Contents() {
  static const std::vector<FileSpec> files = {{"docs", "", true},
                                              {"docs/readme.txt", "read me\r\n"},
                                              {"empty.txt", ""},
                                              {"bin/data.bin", Noise(300000)},
                                              {"z.txt", "last"}};
  return files;
}

// Files only, name to content: the form FilesUnder returns, which lists regular files and no
// folders.
std::map<std::string, std::string> FilesOf(const std::vector<FileSpec>& specs) {
  std::map<std::string, std::string> files;
  for (const FileSpec& f : specs)
    if (!f.directory) files[f.name] = f.data;
  return files;
}

// Entries must come back in the written order. A directory's size is that of its empty data, 0,
// and nothing written here is encrypted.
TEST_P(PackageContract, ListsEveryEntryInOrderWithItsSize) {
  Folder work;
  GetParam().write(work.path() / "p", Contents());
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);
  std::vector<EntryInfo> entries;
  Result r = package->List(entries);
  ASSERT_TRUE(r.ok()) << Describe(r);
  ASSERT_EQ(entries.size(), Contents().size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileSpec& want = Contents()[i];
    EXPECT_EQ(entries[i].name, want.name);
    EXPECT_EQ(entries[i].size, want.data.size()) << want.name;
    EXPECT_EQ(entries[i].isDirectory, want.directory) << want.name;
    EXPECT_FALSE(entries[i].encrypted) << want.name;
  }
}

// Extract and then Test run on the same opened package, so a package must allow more than one
// pass.
TEST_P(PackageContract, ExtractsEveryFileByteForByteAndReportsItInOrder) {
  Folder work;
  GetParam().write(work.path() / "p", Contents());
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);
  for (bool extracting : {true, false}) {
    SCOPED_TRACE(extracting ? "extract" : "test");
    Recorder events;
    Result r = extracting ? package->Extract({.destination = work / "out"}, events)
                          : package->Test(events);
    ASSERT_TRUE(r.ok()) << Describe(r);
    // Per entry: it begins, and its data come in blocks that add up to its size. It is done
    // once all its data came and its file is in place, in the package's order; a reader that
    // writes behind its decoder may begin the next entries first.
    std::vector<std::string> flow, done;
    std::map<std::string, uint64_t> sums;
    std::string current;
    for (const std::string& line : events.log) {
      // "done" lines are taken out of the flow and checked on their own: by then the bytes
      // credited to that entry must add up to its size. Every other line stays in `flow` in order.
      if (line.rfind("done ", 0) == 0) {
        const std::string name = line.substr(5);
        const auto entry = std::find_if(Contents().begin(), Contents().end(),
                                        [&](const FileSpec& f) { return f.name == name; });
        ASSERT_NE(entry, Contents().end()) << line;
        // `sums` counts the data that followed the latest begin, so a reader that reports done
        // before delivering all of an entry fails here.
        EXPECT_EQ(sums[name], entry->data.size()) << name << " is done before all its data";
        done.push_back(name);
        continue;
      }
      flow.push_back(line);
      if (line.rfind("begin ", 0) == 0) current = line.substr(6);
      if (line.rfind("data ", 0) == 0) sums[current] += std::stoull(line.substr(5));
    }
    // The flow is walked in package order: each entry's begin, then the data lines that follow it.
    // For "docs/readme.txt" the data lines must add up to 9 ("read me\r\n"); for "docs" and
    // "empty.txt" the sum must be 0.
    size_t at = 0;
    std::vector<std::string> names;
    for (const FileSpec& f : Contents()) {
      names.push_back(f.name);
      ASSERT_LT(at, flow.size());
      EXPECT_EQ(flow[at++], "begin " + f.name);
      uint64_t sum = 0;
      while (at < flow.size() && flow[at].rfind("data ", 0) == 0)
        sum += std::stoull(flow[at++].substr(5));
      EXPECT_EQ(sum, f.data.size()) << f.name;
    }
    // No line may be left after the last entry's data.
    EXPECT_EQ(at, flow.size());
    // Begins may run ahead, but the done events must come in exactly the package's order.
    EXPECT_EQ(done, names);
  }
  // Nothing but the files: no temporary file is left.
  EXPECT_EQ(FilesUnder(work.path() / "out"), FilesOf(Contents()));
  // FilesUnder sees only regular files, so the directory entry is checked on its own.
  EXPECT_TRUE(fs::is_directory(work.path() / "out" / "docs"));
}

// An implementation without a sample is skipped, and samples are required only when it uses them.
// The MD5 map of every extracted file must equal the list shipped with the sample, so a missing or
// extra file fails as well.
TEST_P(PackageContract, ExtractsAPackageOfTheRealArchiverByteForByte) {
  if (GetParam().usesSamples) QM_REQUIRE_SAMPLES();
  std::optional<CompressedSample> sample = GetParam().compressed();
  if (!sample) GTEST_SKIP() << "no package of the real archiver for " << GetParam().label;
  Folder work;
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = sample->path});
  ASSERT_TRUE(package);
  Recorder events;
  Result r = package->Extract({.destination = work / "out"}, events);
  ASSERT_TRUE(r.ok()) << Describe(r);
  std::map<std::string, std::string> got;
  for (const auto& [name, data] : FilesUnder(work.path() / "out")) got[name] = Md5Of(data);
  EXPECT_EQ(got, sample->md5);
}

// The four cases cross a password given at open with one answered when asked. `failure` concerns
// only the first encrypted entry, the one the sample names.
TEST_P(PackageContract, EncryptedEntriesNeedTheRightPassword) {
  if (GetParam().usesSamples) QM_REQUIRE_SAMPLES();
  Folder work;
  std::optional<EncryptedSample> sample = GetParam().encrypted(work.path());
  if (!sample) GTEST_SKIP() << "no encrypted package for " << GetParam().label;
  struct Case {
    const char* what;
    // `given` goes into the OpenRequest; `answer` is what the Asker returns when asked.
    std::optional<std::string> given, answer;
    Failure failure;  // of the first encrypted entry; kNone: it is extracted
  } cases[] = {
      {"none given, none to be had", std::nullopt, std::nullopt, Failure::kPasswordNeeded},
      {"a wrong one given", "not-the-password", std::nullopt, Failure::kWrongPassword},
      {"the right one given", sample->password, std::nullopt, Failure::kNone},
      {"the right one asked for", std::nullopt, sample->password, Failure::kNone},
  };
  auto reader = GetParam().reader();
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Asker asker;
    asker.answer = c.answer;
    auto package =
        OpenOrFail(*reader, {.path = sample->path, .password = c.given, .questions = &asker});
    ASSERT_TRUE(package);
    // Each case extracts into its own folder, so a file left by an earlier case cannot count.
    const fs::path out = work.path() / ("out" + std::to_string(++run));
    Recorder events;
    Result r = package->Extract({.destination = PathToUtf8(out)}, events);
    const fs::path file = out / PathFromUtf8(sample->firstEncrypted);
    if (c.failure == Failure::kNone) {
      EXPECT_NE(std::find(events.done.begin(), events.done.end(), sample->firstEncrypted),
                events.done.end())
          << Describe(r);
      EXPECT_TRUE(fs::is_regular_file(file));
      // When that entry is expected to come out, the run may still fail on some other entry, but
      // never on this one.
      if (!r.ok()) {
        EXPECT_NE(r.entry, sample->firstEncrypted) << Describe(r);
      }
    } else {
      EXPECT_EQ(r.failure, c.failure) << Describe(r);
      EXPECT_EQ(r.entry, sample->firstEncrypted);
      EXPECT_FALSE(fs::exists(file));
    }
    // With no password given, the reader must ask, and its first question is about the first
    // encrypted entry and is not marked wrong. With the right one given, it must never ask about
    // that entry.
    if (!c.given) {
      ASSERT_FALSE(asker.asked.empty());
      EXPECT_EQ(asker.asked[0], std::make_pair(sample->firstEncrypted, false));
    } else if (c.failure == Failure::kNone) {
      for (const auto& [entry, wrong] : asker.asked) EXPECT_NE(entry, sample->firstEncrypted);
    }
  }
}

// The fourth FileSpec field marks bad.txt as damaged. Extraction must stop there, so neither
// bad.txt nor after.txt is written. Test reuses the same recorder; only its result is checked.
TEST_P(PackageContract, DamagedDataFailNamingTheEntryAndLeaveNoFile) {
  Folder work;
  GetParam().write(
      work.path() / "p",
      {{"good.txt", "good"}, {"bad.txt", Noise(5000), false, true}, {"after.txt", "after"}});
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);
  Recorder events;
  Result r = package->Extract({.destination = work / "out"}, events);
  EXPECT_EQ(r.failure, Failure::kDamaged) << Describe(r);
  EXPECT_EQ(r.entry, "bad.txt");
  // The entries before it are in place; the extraction stopped there.
  EXPECT_EQ(FilesUnder(work.path() / "out"),
            (std::map<std::string, std::string>{{"good.txt", "good"}}));
  EXPECT_EQ(events.done, std::vector<std::string>{"good.txt"});
  r = package->Test(events);
  EXPECT_EQ(r.failure, Failure::kDamaged) << Describe(r);
  EXPECT_EQ(r.entry, "bad.txt");
}

// The implementation returns the first volume of a set that lacks a later volume, or nullopt when
// its packages are single files. If the failure names an entry, no file of that entry may be left.
TEST_P(PackageContract, AMissingVolumeEndsTheExtraction) {
  if (GetParam().usesSamples) QM_REQUIRE_SAMPLES();
  Folder work;
  std::optional<std::string> first = GetParam().setWithoutAVolume(work.path());
  if (!first) GTEST_SKIP() << GetParam().label << " packages come in one file, not in volumes";
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = *first});
  ASSERT_TRUE(package);
  Recorder events;
  Result r = package->Extract({.destination = work / "out"}, events);
  EXPECT_EQ(r.failure, Failure::kMissingVolume) << Describe(r);
  if (!r.entry.empty()) {
    EXPECT_FALSE(fs::exists(work.path() / "out" / PathFromUtf8(r.entry)));
  }
}

// 1 << 20 gives 1048576 noise bytes under seed 11, enough for the cancel to land inside the entry.
TEST_P(PackageContract, CancellingLeavesNoPartialFile) {
  Folder work;
  const std::string big = Noise(1 << 20, 11);
  GetParam().write(work.path() / "p",
                   {{"first.txt", "first"}, {"big.bin", big}, {"last.txt", "x"}});
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);

  Recorder middle;  // after the first block of the big entry
  // Cancels at the first poll after big.bin's first block: fewer than all of its bytes arrive, no
  // partial big.bin stays, and first.txt, finished earlier, stays in place.
  middle.cancelWhen = [](const Recorder& e) { return e.blocks.count("big.bin") > 0; };
  Result r = package->Extract({.destination = work / "out"}, middle);
  EXPECT_EQ(r.failure, Failure::kCancelled) << Describe(r);
  EXPECT_LT(middle.data["big.bin"], big.size());
  EXPECT_EQ(FilesUnder(work.path() / "out"),
            (std::map<std::string, std::string>{{"first.txt", "first"}}));

  Recorder before;
  // Cancels at the very first poll, so nothing may be written or reported done.
  before.cancelWhen = [](const Recorder&) { return true; };
  r = package->Extract({.destination = work / "out2"}, before);
  EXPECT_EQ(r.failure, Failure::kCancelled) << Describe(r);
  EXPECT_TRUE(FilesUnder(work.path() / "out2").empty());
  EXPECT_TRUE(before.done.empty());
}

TEST_P(PackageContract, AFileThatCannotBeWrittenStopsEverythingAfterIt) {
  // Later entries, a large one among them, are decoded while the failing one is written.
  Folder work;
  GetParam().write(work.path() / "p", {{"first.txt", "first"},
                                       {"kept.txt", "new"},
                                       {"big.bin", Noise(3 << 20, 5)},
                                       {"sub/after.txt", "after"}});
  const fs::path out = work.path() / "out";
  fs::create_directories(out);
  // The pre-existing "old" copy loses every write bit; under kRefuse this must fail as kWrite with
  // kReadOnly and keep the old content. big.bin is 3 << 20 = 3145728 bytes.
  WriteAll(out / "kept.txt", "old");
  fs::permissions(out / "kept.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);
  Recorder events;
  Result r = package->Extract(
      {.destination = PathToUtf8(out), .readOnlyFiles = ReadOnlyFiles::kRefuse}, events);
  EXPECT_EQ(r.failure, Failure::kWrite) << Describe(r);
  EXPECT_EQ(r.write, WriteFailure::kReadOnly);
  EXPECT_EQ(r.entry, "kept.txt");
  // Nothing after kept.txt reaches the destination: neither big.bin nor sub/after.txt, though both
  // come after it.
  EXPECT_EQ(FilesUnder(out),
            (std::map<std::string, std::string>{{"first.txt", "first"}, {"kept.txt", "old"}}));
  // Only the entry before it is done; a reader that writes behind its decoder may have begun
  // the entries after it.
  EXPECT_EQ(events.done, std::vector<std::string>{"first.txt"});
  // The failing entry must have begun before its write failed.
  EXPECT_NE(std::find(events.log.begin(), events.log.end(), "begin kept.txt"), events.log.end());
}

// kReplace overwrites the read-only a.txt and goes on to b.txt; kRefuse stops at a.txt, which
// keeps "old" and stays read-only. The package is reopened for each case.
TEST_P(PackageContract, AReadOnlyFileInTheWayIsReplacedOrKept) {
  struct Case {
    ReadOnlyFiles policy;
    Failure failure;
    const char* content;
  } cases[] = {{ReadOnlyFiles::kReplace, Failure::kNone, "new"},
               {ReadOnlyFiles::kRefuse, Failure::kWrite, "old"}};
  Folder work;
  GetParam().write(work.path() / "p", {{"a.txt", "new"}, {"b.txt", "b"}});
  auto reader = GetParam().reader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Each case's destination folder is named after the content it expects, which keeps the two
    // apart.
    const fs::path out = work.path() / c.content;
    fs::create_directories(out);
    WriteAll(out / "a.txt", "old");
    fs::permissions(out / "a.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto package = OpenOrFail(*reader, {.path = work / "p"});
    ASSERT_TRUE(package);
    Recorder events;
    Result r =
        package->Extract({.destination = PathToUtf8(out), .readOnlyFiles = c.policy}, events);
    EXPECT_EQ(r.failure, c.failure) << Describe(r);
    EXPECT_EQ(ReadAll(out / "a.txt"), c.content);
    if (c.failure == Failure::kWrite) {
      EXPECT_EQ(r.write, WriteFailure::kReadOnly);
      EXPECT_EQ(r.entry, "a.txt");
      EXPECT_TRUE(IsReadOnlyFile(out / "a.txt"));
    } else {
      EXPECT_EQ(ReadAll(out / "b.txt"), "b");
    }
  }
}

TEST_P(PackageContract, AnUnsafeNameIsRefused) {
  // Both names climb one level above the destination once ".." is resolved; the second does so
  // only after "sub" is cancelled out. The destination is out/dest, so an escaped file would land
  // in out and show up in FilesUnder.
  for (const char* name : {"../up.txt", "sub/../../up.txt"}) {
    SCOPED_TRACE(name);
    Folder work;
    GetParam().write(work.path() / "p", {{"ok.txt", "ok"}, {name, "out"}});
    auto reader = GetParam().reader();
    auto package = OpenOrFail(*reader, {.path = work / "p"});
    ASSERT_TRUE(package);
    Recorder events;
    Result r = package->Extract({.destination = work / "out/dest"}, events);
    EXPECT_EQ(r.failure, Failure::kUnsafeName) << Describe(r);
    EXPECT_EQ(r.entry, name);
    EXPECT_EQ(FilesUnder(work.path() / "out"),
              (std::map<std::string, std::string>{{"dest/ok.txt", "ok"}}));
    // A test refuses what an extraction refuses.
    r = package->Test(events);
    EXPECT_EQ(r.failure, Failure::kUnsafeName) << Describe(r);
    EXPECT_EQ(r.entry, name);
  }
}

// Whether the system lets this user make symbolic links in `folder`.
bool SymbolicLinksWork(const fs::path& folder) {
  const fs::path probe = folder / "probe.lnk";
  // A dangling probe link is made and removed again. The answer decides what the link cases expect
  // where the system or the user's rights allow no symbolic links.
  const bool made = MakeSymbolicLink(probe, "nowhere", false, nullptr);
  if (made) RemoveLink(probe);
  return made;
}

bool Holds(const std::vector<LinkKind>& kinds, LinkKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Runs only for implementations that declare link kinds. "early.txt" points at a later entry
// through "./" and a doubled slash, and "dirlink" points at a folder. Links are made after all
// files, so the done order is the three plain entries first and then the links in package order.
TEST_P(PackageContract, LinkEntriesBecomeLinksOrCopiesOfTheirTargetsOrAreLeftOut) {
  const std::vector<LinkKind>& kinds = GetParam().links;
  if (kinds.empty()) GTEST_SKIP() << GetParam().label << " packages hold no links";
  std::vector<FileSpec> specs = {
      {"docs", "", true},
      {"docs/readme.txt", "read me"},
      {"docs/link.txt", "", false, false, LinkKind::kSymbolic, "readme.txt"},
      {"early.txt", "", false, false, LinkKind::kSymbolic, "./z//last.txt"},  // a later file
      {"dirlink", "", false, false, LinkKind::kSymbolic, "docs"},
      {"z/last.txt", "last"},
  };
  // Links made, in order, once the files are in place.
  std::vector<std::string> links = {"docs/link.txt", "early.txt", "dirlink"};
  std::map<std::string, std::string> copies = {{"docs/link.txt", "read me"}, {"early.txt", "last"}};
  // Hard links and copies are added only where the implementation declares them; both must end up
  // as files holding the target's content.
  if (Holds(kinds, LinkKind::kHard)) {
    specs.push_back({"hard.txt", "", false, false, LinkKind::kHard, "docs/readme.txt"});
    links.push_back("hard.txt");
    copies["hard.txt"] = "read me";
  }
  if (Holds(kinds, LinkKind::kCopy)) {
    specs.push_back({"copy.txt", "", false, false, LinkKind::kCopy, "z/last.txt"});
    links.push_back("copy.txt");
    copies["copy.txt"] = "last";
  }
  Folder work;
  GetParam().write(work.path() / "p", specs);
  auto reader = GetParam().reader();
  // Decided once; it sets the expected done list, whether a link or a copy is made, and whether
  // dirlink is skipped.
  const bool symbolic = SymbolicLinksWork(work.path());
  const fs::path out = work.path() / "out";
  // A second run finds the links of the first one in place and replaces them.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto package = OpenOrFail(*reader, {.path = work / "p"});
    ASSERT_TRUE(package);
    Recorder events;
    Result r = package->Extract({.destination = PathToUtf8(out)}, events);
    ASSERT_TRUE(r.ok()) << Describe(r);
    std::vector<std::string> done = {"docs", "docs/readme.txt", "z/last.txt"};
    // Without symbolic links, dirlink is skipped rather than done, so it is left out of the
    // expected list.
    for (const std::string& link : links)
      if (symbolic || link != "dirlink") done.push_back(link);
    EXPECT_EQ(events.done, done);
    for (const auto& [name, content] : copies) {
      EXPECT_EQ(ReadAll(out / name), content) << name;
      // A symbolic link where the system makes one, else a copy; hard links and copies are
      // files of their own name.
      const bool link = symbolic && (name == "docs/link.txt" || name == "early.txt");
      EXPECT_EQ(IsLink(out / name), link) << name;
    }
    if (symbolic) {
      EXPECT_TRUE(IsLink(out / "dirlink"));
      EXPECT_EQ(ReadAll(out / "dirlink" / "readme.txt"), "read me");
      EXPECT_TRUE(events.skipped.empty());
    } else {
      // A folder cannot be copied: the link is left out, and the run goes on.
      EXPECT_FALSE(fs::exists(out / "dirlink"));
      ASSERT_EQ(events.skipped.size(), 1u);
      EXPECT_NE(events.skipped["dirlink"].find("its target is a folder"), std::string::npos)
          << events.skipped["dirlink"];
    }
  }
  // A test checks them without making anything.
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);
  Recorder events;
  Result r = package->Test(events);
  EXPECT_TRUE(r.ok()) << Describe(r);
  // A test makes nothing, so each entry, dirlink included, is reported done whatever the system
  // allows.
  EXPECT_EQ(events.done.size(), specs.size());
}

// Each target leaves the destination: by "..", by ".." after a name, by an absolute path, a
// drive-letter path or a device name. outside.txt sits in out, next to dest, and must keep
// "secret". Cases of kinds the implementation lacks are skipped.
TEST_P(PackageContract, ALinkThatLeadsOutIsRefusedByExtractAndTest) {
  const std::vector<LinkKind>& kinds = GetParam().links;
  if (kinds.empty()) GTEST_SKIP() << GetParam().label << " packages hold no links";
  struct Case {
    const char* name;
    LinkKind kind;
    const char* target;
  } cases[] = {
      {"up.txt", LinkKind::kSymbolic, "../outside.txt"},
      {"sub/up.txt", LinkKind::kSymbolic, "../../outside.txt"},
      {"sub/back.txt", LinkKind::kSymbolic, "x/../../outside.txt"},  // ".." after a name
      {"abs.txt", LinkKind::kSymbolic, "/etc/passwd"},
      {"drive.txt", LinkKind::kSymbolic, "C:\\Windows\\win.ini"},
      {"device.txt", LinkKind::kSymbolic, "CON"},
      {"hard.txt", LinkKind::kHard, "../outside.txt"},
      {"copy.txt", LinkKind::kCopy, "sub/../../outside.txt"},
  };
  for (const Case& c : cases) {
    if (!Holds(kinds, c.kind)) continue;
    SCOPED_TRACE(c.name);
    Folder work;
    WriteAll(work.path() / "out" / "outside.txt", "secret");
    // The "sub" directory entry gives the links under sub a parent folder.
    GetParam().write(
        work.path() / "p",
        {{"ok.txt", "ok"}, {"sub", "", true}, {c.name, "", false, false, c.kind, c.target}});
    auto reader = GetParam().reader();
    auto package = OpenOrFail(*reader, {.path = work / "p"});
    ASSERT_TRUE(package);
    Recorder events;
    Result r = package->Extract({.destination = work / "out/dest"}, events);
    EXPECT_EQ(r.failure, Failure::kUnsafeName) << Describe(r);
    EXPECT_EQ(r.entry, c.name);
    EXPECT_FALSE(IsLink(work.path() / "out" / "dest" / PathFromUtf8(c.name)));
    EXPECT_EQ(
        FilesUnder(work.path() / "out"),
        (std::map<std::string, std::string>{{"dest/ok.txt", "ok"}, {"outside.txt", "secret"}}));
    r = package->Test(events);
    EXPECT_EQ(r.failure, Failure::kUnsafeName) << Describe(r);
    EXPECT_EQ(r.entry, c.name);
  }
}

// A link that was in the destination before (planted there, or an earlier installation's)
// leads nowhere for the package's links: one through it is refused, and one in the place of a
// link of the package is replaced before any link leads through that place.
TEST_P(PackageContract, ALinkNeverLeadsThroughALinkThatWasThereBefore) {
  // The second FileSpec in each list before is shown as data, the fifth as link kind and sixth as
  // target; this case needs symbolic ones.
  if (!Holds(GetParam().links, LinkKind::kSymbolic))
    GTEST_SKIP() << GetParam().label << " packages hold no links";
  Folder work;
  const fs::path dest = work.path() / "out" / "dest";
  fs::create_directories(dest);
  if (!SymbolicLinksWork(dest)) GTEST_SKIP() << "the system makes no symbolic link here";
  WriteAll(work.path() / "out" / "outside.txt", "secret");
  // A link in the destination that leads up to out, where outside.txt lies.
  ASSERT_TRUE(MakeSymbolicLink(dest / "planted", "..", true, nullptr));
  auto reader = GetParam().reader();
  Recorder events;

  GetParam().write(
      work.path() / "through",
      {{"ok.txt", "ok"}, {"p.txt", "", false, false, LinkKind::kSymbolic, "planted/outside.txt"}});
  auto package = OpenOrFail(*reader, {.path = work / "through"});
  ASSERT_TRUE(package);
  Result r = package->Extract({.destination = PathToUtf8(dest)}, events);
  EXPECT_EQ(r.failure, Failure::kUnsafeName) << Describe(r);
  EXPECT_EQ(r.entry, "p.txt");
  EXPECT_FALSE(IsLink(dest / "p.txt"));

  // "planted" is a link of this package too, made after the one that leads through it.
  GetParam().write(work.path() / "replaced",
                   {{"sub", "", true},
                    {"sub/outside.txt", "inside"},
                    {"p.txt", "", false, false, LinkKind::kSymbolic, "planted/outside.txt"},
                    {"planted", "", false, false, LinkKind::kSymbolic, "sub"}});
  package = OpenOrFail(*reader, {.path = work / "replaced"});
  ASSERT_TRUE(package);
  // The package's own "planted", a link to sub, must take the place of the old one before p.txt is
  // resolved, so p.txt reads sub's "inside" and the outside file is untouched. The recorder is
  // reused from the first extraction.
  r = package->Extract({.destination = PathToUtf8(dest)}, events);
  ASSERT_TRUE(r.ok()) << Describe(r);
  EXPECT_EQ(ReadAll(dest / "p.txt"), "inside");
  EXPECT_EQ(ReadAll(work.path() / "out" / "outside.txt"), "secret");
}

TEST_P(PackageContract, NothingIsWrittenThroughAFolderLinkInTheDestination) {
  // A folder of the destination that is a link to a folder outside it, as a user or an
  // earlier program may have left there.
  Folder work;
  GetParam().write(work.path() / "p", {{"ok.txt", "ok"}, {"bin/app.exe", "app"}});
  fs::create_directories(work.path() / "out" / "dest");
  fs::create_directories(work.path() / "outside");
  // Makes dest/bin a folder link to a folder outside the destination; where that cannot be done,
  // the case is skipped.
  if (!testing::MakeFolderLink(work.path() / "outside", work.path() / "out" / "dest" / "bin"))
    GTEST_SKIP() << "no folder link can be made here";
  auto reader = GetParam().reader();
  auto package = OpenOrFail(*reader, {.path = work / "p"});
  ASSERT_TRUE(package);
  Recorder events;
  Result r = package->Extract({.destination = work / "out/dest"}, events);
  // bin/app.exe would land in the outside folder through the link, so it is refused and that
  // folder stays empty, while ok.txt, written earlier, is in place.
  EXPECT_EQ(r.failure, Failure::kUnsafeName) << Describe(r);
  EXPECT_EQ(r.entry, "bin/app.exe");
  EXPECT_TRUE(fs::is_empty(work.path() / "outside"));
  EXPECT_EQ(ReadAll(work.path() / "out" / "dest" / "ok.txt"), "ok");
}

TEST_P(PackageContract, AFullDiskFailsTheEntryAndLeavesNothingOfIt) {
#ifdef __linux__
  Folder work;
  GetParam().write(
      work.path() / "p",
      {{"small.txt", std::string(1000, 's')}, {"big.bin", Noise(1 << 20)}, {"after.txt", "after"}});
  fs::create_directories(work.path() / "disk");
  const fs::path disk = work.path() / "disk";
  // A 256 KiB (262144-byte) file system holds the 1000-byte small.txt but not the 1048576-byte
  // big.bin. The lambda runs with it mounted at `disk` and returns the result and the listing;
  // nullopt means none could be mounted.
  std::optional<std::string> got = testing::OnSmallDisk(disk, 256 * 1024, [&] {
    auto reader = GetParam().reader();
    Result r;
    auto package = reader->Open({.path = work / "p"}, r);
    if (package) {
      Recorder events;
      r = package->Extract({.destination = PathToUtf8(disk)}, events);
    }
    return Describe(r) + (r.write == WriteFailure::kDiskFull ? " (disk full)" : "") + "\n" +
           testing::Listing(disk);
  });
  if (!got) GTEST_SKIP() << "no small file system can be mounted here";
  // The whole description must match: a write error on big.bin for a full disk, with only
  // small.txt and its 1000 bytes left. Nothing of big.bin remains, and after.txt is never written.
  EXPECT_EQ(*got, std::string("write error [big.bin] ") + kDiskFullReason +
                      " (disk full)\nsmall.txt 1000\n");
#else
  GTEST_SKIP() << "the small disk needs Linux";
#endif
}

TEST_P(PackageContract, WhatIsNoPackageOfItsKindDoesNotOpen) {
  Folder work;
  WriteAll(work.path() / "text.txt", std::string(100, 't'));
  auto reader = GetParam().reader();
  struct Case {
    std::string path;
    Failure failure;
  } cases[] = {{work / "text.txt", Failure::kNotAnArchive},
               {work / "missing.pkg", Failure::kCannotOpen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result r;
    EXPECT_FALSE(reader->Open({.path = c.path}, r));
    EXPECT_EQ(r.failure, c.failure) << Describe(r);
    EXPECT_TRUE(r.entry.empty());
  }
}

}  // namespace
}  // namespace qm::engines::contract
