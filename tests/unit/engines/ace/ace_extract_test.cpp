#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engines/ace/ace_container.h"
#include "engines/ace/ace_library.h"
#include "engines/common/file_time.h"
#include "unit/engines/ace/ace_test_support.h"

namespace qm::engines::ace {
namespace {

using namespace testing;

#define REQUIRE_SAMPLES() QM_REQUIRE_SAMPLES()

int Extract(Recorder& rec, const std::string& archive, const TempDir& dest,
            const std::string& password = "", bool excludePath = false) {
  auto lib = MakeBuiltinAceLibrary();
  EXPECT_EQ(lib->InitDll(rec.Global()), 0);
  return AceExtract(*lib, archive, dest.Utf8(), password, excludePath);
}

// Every file listed in NAME.md5 is extracted with that MD5, nothing else is written, and no
// error is reported.
void ExpectMatchesList(const std::string& archive, const std::string& password = "") {
  SCOPED_TRACE(archive);
  Recorder rec;
  TempDir dest("samples");
  int result = Extract(rec, Sample(archive), dest, password);
  auto expected = ReadMd5List(SampleDir() / (archive + ".md5"));
  ASSERT_FALSE(expected.empty());
  std::set<std::string> written;
  for (const std::string& f : FilesUnder(dest.Path())) written.insert(f);
  for (const auto& [name, md5] : expected) {
    ASSERT_TRUE(written.count(name)) << name << " was not extracted";
    EXPECT_EQ(Md5Hex(dest.Path() / PathFromUtf8(name)), md5) << name;
  }
  EXPECT_EQ(written.size(), expected.size());
  for (const Event& e : rec.With(kStateCrcCheck)) EXPECT_EQ(e.crcOk, 1) << e.name;
  EXPECT_EQ(result, kResultOk);
  for (const Event& e : rec.events) EXPECT_FALSE(e.code >= 512 && e.code < 800) << e.code;
}

TEST(AceSamples, Version1ArchivesExtractToTheirLists) {
  REQUIRE_SAMPLES();
  ExpectMatchesList("v1/onefile.ace");
  ExpectMatchesList("v1/Patch.ace");
  ExpectMatchesList("v1/ALCHT.ACE");  // main header and entry carry comments
  ExpectMatchesList("v1/multivolume.ace");
}

TEST(AceSamples, Version2ArchivesExtractToTheirLists) {
  REQUIRE_SAMPLES();
  // Solid, maximum compression: lessecho starts in the x86 mode and returns to plain LZ77;
  // notification.wav is 16-bit sound; the stored PNG before it feeds the dictionary.
  ExpectMatchesList("v2/dir2.ace");
  // A solid volume set at normal compression: ftpdmin.exe switches in and out of the x86 mode
  // and holds a delta span, and the text files after it copy from its bytes as compressed.
  ExpectMatchesList("v2/multivol2.ace");
  // Encrypted, solid, with comments in both headers.
  ExpectMatchesList("v2/passwd2.ace", "1234");
}

TEST(AceSamples, DirectoriesAreCreatedAndExcludePathFlattens) {
  REQUIRE_SAMPLES();
  Recorder rec;
  TempDir dest("flat");
  Extract(rec, Sample("v2/dir2.ace"), dest, "", /*excludePath=*/true);
  EXPECT_TRUE(fs::is_regular_file(dest.Path() / "classified.pdf"));
  EXPECT_TRUE(fs::is_regular_file(dest.Path() / "gtk-2.0.m4"));
  EXPECT_FALSE(fs::exists(dest.Path() / "dir2"));

  Recorder rec2;
  TempDir dest2("dirs");
  Extract(rec2, Sample("v2/dir2.ace"), dest2);
  EXPECT_TRUE(fs::is_directory(dest2.Path() / "dir2" / "b"));
  EXPECT_TRUE(fs::is_directory(dest2.Path() / "dir2" / "c"));
}

TEST(AceSamples, TraversalArchivesWriteNothingOutsideTheDestination) {
  REQUIRE_SAMPLES();
  const fs::path escape = fs::path("/tmp/unace-dir-traversal");
  const bool existedBefore = fs::exists(escape);
  for (const char* name : {"v1/dirtraversal1.ace", "v1/dirtraversal2.ace"}) {
    SCOPED_TRACE(name);
    TempDir outer("traversal");
    fs::create_directories(outer.Path() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "dest");
    Recorder rec;
    auto lib = MakeBuiltinAceLibrary();
    lib->InitDll(rec.Global());
    fs::path dest = outer.Path() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "dest";
    AceExtract(*lib, Sample(name), PathToUtf8(dest), "", false);
    EXPECT_TRUE(FilesUnder(outer.Path()).empty());
    ASSERT_EQ(rec.With(kErrorCreate).size(), 1u);
    EXPECT_EQ(rec.With(kErrorCreate)[0].type, kTypeArchivedFile);
  }
  if (!existedBefore) {
    EXPECT_FALSE(fs::exists(escape));
  }
}

TEST(AceSamples, DamagedInputEndsWithAnErrorNotification) {
  REQUIRE_SAMPLES();
  TempDir work("damaged");
  std::vector<std::string> archives = {Sample("v1/out_of_bounds.ace")};
  const std::vector<unsigned char> good = ReadAll(SampleDir() / "v1/onefile.ace");
  // Cut inside the main header, inside the file header, and at several points of the data.
  for (size_t cut : {20u, 60u, 100u, 101u, 500u, 7000u, 13000u}) {
    std::vector<unsigned char> bad(good.begin(), good.begin() + static_cast<long>(cut));
    fs::path p = work.Path() / ("cut" + std::to_string(cut) + ".ace");
    WriteAll(p, bad);
    archives.push_back(PathToUtf8(p));
  }
  // A flipped byte in a header (header checksum) and in the compressed data.
  for (size_t at : {70u, 3000u}) {
    std::vector<unsigned char> bad = good;
    bad[at] ^= 0x5A;
    fs::path p = work.Path() / ("flip" + std::to_string(at) + ".ace");
    WriteAll(p, bad);
    archives.push_back(PathToUtf8(p));
  }
  for (const std::string& a : archives) {
    SCOPED_TRACE(a);
    Recorder rec;
    TempDir dest("damaged-out");
    int result = Extract(rec, a, dest);
    EXPECT_NE(result, kResultOk);
    bool reported = false;
    for (const Event& e : rec.events) {
      if (e.code >= 512 && e.code < 800) reported = true;
      if (e.code == kStateCrcCheck && e.crcOk == 0) reported = true;
    }
    EXPECT_TRUE(reported);
    EXPECT_TRUE(FilesUnder(dest.Path()).empty()) << "a damaged entry must not be kept";
  }
}

TEST(AceSamples, MainHeaderIsFoundAfterAStub) {
  REQUIRE_SAMPLES();
  TempDir work("sfx");
  std::vector<unsigned char> data(40000, 0x90);
  const char fake[] = "MZ....**ACE**....";  // a signature without a valid header around it
  std::copy(fake, fake + sizeof(fake), data.begin() + 100);
  std::vector<unsigned char> ace = ReadAll(SampleDir() / "v1/onefile.ace");
  data.insert(data.end(), ace.begin(), ace.end());
  WriteAll(work.Path() / "setup.exe", data);
  Recorder rec;
  TempDir dest("sfx-out");
  EXPECT_EQ(Extract(rec, PathToUtf8(work.Path() / "setup.exe"), dest), kResultOk);
  EXPECT_EQ(Md5Hex(dest.Path() / "CHANGES.LOG"), "ba6fdcc7376a3d91074b2b798142546c");

  // The library-wide setting bounds the search.
  Recorder narrow;
  narrow.Global()->maxArchiveTestBytes = 30000;
  TempDir dest2("sfx-narrow");
  EXPECT_EQ(Extract(narrow, PathToUtf8(work.Path() / "setup.exe"), dest2),
            static_cast<int>(kErrorNotAce));
}

TEST(AceCallbacks, ReportEntryProgressAndChecksumInOrder) {
  REQUIRE_SAMPLES();
  Recorder rec;
  TempDir dest("events");
  ASSERT_EQ(Extract(rec, Sample("v1/onefile.ace"), dest), kResultOk);
  auto starts = rec.With(kStateStartFile);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].type, kTypeArchivedFile);
  EXPECT_EQ(starts[0].operation, kOperationExtract);
  EXPECT_EQ(starts[0].name, "CHANGES.LOG");
  auto progress = rec.With(kStateProgress);
  ASSERT_FALSE(progress.empty());
  uint64_t last = 0;
  for (const Event& e : progress) {
    EXPECT_EQ(e.type, kTypeProgress);
    EXPECT_EQ(e.progress.fileSize, 38729u);
    EXPECT_EQ(e.progress.totalSize, 38729u);
    EXPECT_GT(e.progress.fileProcessedSize, last);
    last = e.progress.fileProcessedSize;
  }
  EXPECT_EQ(last, 38729u);
  auto crc = rec.With(kStateCrcCheck);
  ASSERT_EQ(crc.size(), 1u);
  EXPECT_EQ(crc[0].type, kTypeCrcCheck);
  EXPECT_EQ(crc[0].crcOk, 1);
  // Then its file is in place.
  ASSERT_GE(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[rec.events.size() - 2].code, kStateCrcCheck);
  EXPECT_EQ(rec.events.back().code, kStateFilePlaced);
  EXPECT_EQ(rec.events.back().name, "CHANGES.LOG");
}

TEST(AceCallbacks, AnswersAreHonoured) {
  REQUIRE_SAMPLES();
  {
    SCOPED_TRACE("cancel when an entry begins");
    Recorder rec;
    rec.answers[kStateStartFile] = kAnswerCancel;
    TempDir dest("cancel-start");
    EXPECT_EQ(Extract(rec, Sample("v1/multivolume.ace"), dest), kResultCancelled);
    EXPECT_EQ(rec.With(kStateStartFile).size(), 1u);
    EXPECT_TRUE(FilesUnder(dest.Path()).empty());
  }
  {
    SCOPED_TRACE("no skips the entries of a solid archive, which are still decoded");
    Recorder rec;
    TempDir dest("skip");
    rec.answers[kStateStartFile] = kAnswerNo;
    EXPECT_EQ(Extract(rec, Sample("v2/dir2.ace"), dest), kResultOk);
    EXPECT_TRUE(FilesUnder(dest.Path()).empty());
  }
  {
    SCOPED_TRACE("cancel during progress leaves no partial file");
    Recorder rec;
    rec.answerAfterProgress = 1;
    TempDir dest("cancel-progress");
    EXPECT_EQ(Extract(rec, Sample("v1/onefile.ace"), dest), kResultCancelled);
    EXPECT_TRUE(fs::is_empty(dest.Path()));
  }
  {
    SCOPED_TRACE("cancel at the CRC check leaves no file, finished or temporary");
    Recorder rec;
    rec.answers[kStateCrcCheck] = kAnswerCancel;
    TempDir dest("cancel-crc");
    EXPECT_EQ(Extract(rec, Sample("v1/onefile.ace"), dest), kResultCancelled);
    EXPECT_EQ(rec.With(kStateCrcCheck).size(), 1u);
    EXPECT_TRUE(fs::is_empty(dest.Path()));
  }
  {
    SCOPED_TRACE("overwrite requests: no keeps the existing file");
    TempDir dest("overwrite");
    WriteAll(dest.Path() / "CHANGES.LOG", {'o', 'l', 'd'});
    Recorder rec;
    rec.answers[kRequestOverwrite] = kAnswerNo;
    Extract(rec, Sample("v1/onefile.ace"), dest);
    EXPECT_EQ(rec.With(kRequestOverwrite).size(), 1u);
    EXPECT_EQ(ReadAll(dest.Path() / "CHANGES.LOG").size(), 3u);
    Recorder yes;
    EXPECT_EQ(Extract(yes, Sample("v1/onefile.ace"), dest), kResultOk);
    EXPECT_EQ(Md5Hex(dest.Path() / "CHANGES.LOG"), "ba6fdcc7376a3d91074b2b798142546c");
  }
}

TEST(AceCallbacks, EncryptedEntriesAskForThePassword) {
  REQUIRE_SAMPLES();
  const std::string md5 = ReadMd5List(SampleDir() / "v2/passwd2.ace.md5").at("passwd2.m4");
  {
    SCOPED_TRACE("no password given: asked through the request callback");
    Recorder rec;
    rec.passwords = {"1234"};
    TempDir dest("pw-asked");
    EXPECT_EQ(Extract(rec, Sample("v2/passwd2.ace"), dest), kResultOk);
    auto asks = rec.With(kRequestPassword);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].type, kTypeArchivedFile);
    EXPECT_EQ(asks[0].name, "passwd2.m4");
    EXPECT_EQ(Md5Hex(dest.Path() / "passwd2.m4"), md5);
  }
  {
    SCOPED_TRACE("cancel at the password request");
    Recorder rec;
    rec.answers[kRequestPassword] = kAnswerCancel;
    TempDir dest("pw-cancel");
    EXPECT_EQ(Extract(rec, Sample("v2/passwd2.ace"), dest), kResultCancelled);
    EXPECT_TRUE(FilesUnder(dest.Path()).empty());
  }
  {
    SCOPED_TRACE("password given with the call: no request");
    Recorder rec;
    TempDir dest("pw-given");
    EXPECT_EQ(Extract(rec, Sample("v2/passwd2.ace"), dest, "1234"), kResultOk);
    EXPECT_TRUE(rec.With(kRequestPassword).empty());
    EXPECT_EQ(Md5Hex(dest.Path() / "passwd2.m4"), md5);
  }
}

// passwd2.ace rewritten as a non-solid archive holding its encrypted entry twice, the second
// time as passwd3.m4.
std::vector<unsigned char> TwoEncryptedEntries() {
  const std::vector<unsigned char> in = ReadAll(SampleDir() / "v2/passwd2.ace");
  auto block = [&](size_t at) { return size_t{4} + (in[at + 2] | in[at + 3] << 8); };
  auto reseal = [](std::vector<unsigned char>& b, size_t at) {
    const size_t size = b[at + 2] | b[at + 3] << 8;
    const uint32_t crc = AceCrc32(kCrcStart, b.data() + at + 4, size) & 0xFFFF;
    b[at] = static_cast<unsigned char>(crc);
    b[at + 1] = static_cast<unsigned char>(crc >> 8);
  };
  std::vector<unsigned char> main(in.begin(), in.begin() + static_cast<long>(block(0)));
  main[6] &= 0x7F;  // main header flags, high byte: not solid
  reseal(main, 0);
  const size_t fileAt = main.size();
  const size_t packed = in[fileAt + 7] | in[fileAt + 8] << 8;
  std::vector<unsigned char> file(in.begin() + static_cast<long>(fileAt), in.end());
  file.resize(block(fileAt) + packed);
  file[6] &= 0x7F;  // entry flags, high byte: not solid
  reseal(file, 0);
  std::vector<unsigned char> second = file;
  second[4 + 31 + 6] = '3';  // "passwd2.m4" -> "passwd3.m4"
  reseal(second, 0);
  std::vector<unsigned char> out = main;
  out.insert(out.end(), file.begin(), file.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST(AceCallbacks, WrongPasswordsAreReportedAndNothingIsWritten) {
  REQUIRE_SAMPLES();
  {
    SCOPED_TRACE("solid archive: the error ends the call");
    Recorder rec;
    TempDir dest("pw-wrong");
    EXPECT_EQ(Extract(rec, Sample("v2/passwd2.ace"), dest, "4321"),
              static_cast<int>(kErrorWrongPassword));
    auto errors = rec.With(kErrorWrongPassword);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, kTypeArchivedFile);
    EXPECT_EQ(errors[0].name, "passwd2.m4");
    EXPECT_TRUE(rec.With(kStateCrcCheck).empty());
    EXPECT_TRUE(fs::is_empty(dest.Path()));
  }
  {
    SCOPED_TRACE("non-solid archive: the next encrypted entry asks again");
    TempDir work("pw-two");
    WriteAll(work.Path() / "two.ace", TwoEncryptedEntries());
    Recorder rec;
    rec.passwords = {"4321", "1234"};
    TempDir dest("pw-two-out");
    EXPECT_EQ(Extract(rec, PathToUtf8(work.Path() / "two.ace"), dest),
              static_cast<int>(kErrorWrongPassword));
    EXPECT_EQ(rec.With(kRequestPassword).size(), 2u);
    auto errors = rec.With(kErrorWrongPassword);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].name, "passwd2.m4");
    EXPECT_EQ(FilesUnder(dest.Path()), std::vector<std::string>{"passwd3.m4"});
    EXPECT_EQ(Md5Hex(dest.Path() / "passwd3.m4"),
              ReadMd5List(SampleDir() / "v2/passwd2.ace.md5").at("passwd2.m4"));
  }
  {
    // v1/passwd.ace does not decipher with "1234" by the scheme that deciphers passwd2.ace,
    // and its list cannot be right: it gives the MD5 of 15859 zero bytes, whose checksum is
    // 0xE1319F54 (the one passwd2.ace carries), while passwd.ace's header says 0x2DE25B5D
    // (and 4608 packed bytes for zeros that passwd2.ace packs into 48). What can be checked:
    // the entry is refused as a wrong password and nothing is written.
    SCOPED_TRACE("v1/passwd.ace");
    Recorder rec;
    TempDir dest("pw-v1");
    EXPECT_EQ(Extract(rec, Sample("v1/passwd.ace"), dest, "1234"),
              static_cast<int>(kErrorWrongPassword));
    EXPECT_EQ(rec.With(kErrorWrongPassword).size(), 1u);
    EXPECT_TRUE(fs::is_empty(dest.Path()));
  }
}

TEST(AceCallbacks, EachVolumeChangeIsRequested) {
  REQUIRE_SAMPLES();
  Recorder rec;
  TempDir dest("volumes");
  ASSERT_EQ(Extract(rec, Sample("v1/multivolume.ace"), dest), kResultOk);
  auto requests = rec.With(kRequestNextVolume);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].type, kTypeArchive);
  EXPECT_NE(requests[0].name.find("multivolume.c00"), std::string::npos);
  EXPECT_NE(requests[1].name.find("multivolume.c01"), std::string::npos);

  // "No" at the first change: the entry that continues is not written, nothing after it.
  Recorder no;
  no.answers[kRequestNextVolume] = kAnswerNo;
  TempDir dest2("volumes-no");
  EXPECT_EQ(Extract(no, Sample("v1/multivolume.ace"), dest2), kResultCancelled);
  EXPECT_FALSE(fs::exists(dest2.Path() / "aclocal" / "libtool.m4"));
  EXPECT_TRUE(fs::exists(dest2.Path() / "aclocal" / "lcmessage.m4"));
  EXPECT_EQ(FilesUnder(dest2.Path()).size(), 35u);
}

TEST(AceCallbacks, MissingArchiveAndWrongFileAreArchiveErrors) {
  Recorder rec;
  TempDir dest("missing");
  EXPECT_EQ(Extract(rec, PathToUtf8(dest.Path() / "nope.ace"), dest),
            static_cast<int>(kErrorOpenArchive));
  ASSERT_EQ(rec.With(kErrorOpenArchive).size(), 1u);
  EXPECT_EQ(rec.With(kErrorOpenArchive)[0].type, kTypeArchive);

  WriteAll(dest.Path() / "text.ace", std::vector<unsigned char>(300, 'x'));
  Recorder rec2;
  EXPECT_EQ(Extract(rec2, PathToUtf8(dest.Path() / "text.ace"), dest),
            static_cast<int>(kErrorNotAce));
  EXPECT_EQ(rec2.With(kErrorNotAce).size(), 1u);
}

std::string ReadText(const fs::path& p) {
  std::vector<unsigned char> data = ReadAll(p);
  return std::string(data.begin(), data.end());
}

TEST(AceWriting, AFileIsPutInPlaceOnlyAfterItsChecksumPassed) {
  // b.txt is there before; its entry fails its checksum or the checksum callback stops.
  struct Case {
    const char* what;
    bool badChecksum;
    int crcAnswer;
    int result;
    std::vector<std::string> files;
  } cases[] = {
      {"bad checksum: the old file stays, the next entry is written",
       true,
       kAnswerContinue,
       kResultCrcErrors,
       {"a.txt", "b.txt", "c.txt"}},
      {"stop at a good checksum: the old file stays",
       false,
       kAnswerCancel,
       kResultCancelled,
       {"a.txt", "b.txt"}},
      {"stop at a bad checksum", true, kAnswerCancel, kResultCancelled, {"a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work("crc");
    const fs::path archive = work.Path() / "p.ace";
    WriteStoredAce(archive, {{.name = "a.txt", .data = "first"},
                             {.name = "b.txt", .data = "second", .badChecksum = c.badChecksum},
                             {.name = "c.txt", .data = "third"}});
    TempDir dest("crc-out");
    WriteAll(dest.Path() / "b.txt", {'o', 'l', 'd'});
    Recorder rec;
    // Only the entry in the middle is answered with c.crcAnswer.
    int checks = 0;
    rec.answerCrcCheck = [&](const Event&) {
      return ++checks == 2 ? c.crcAnswer : kAnswerContinue;
    };
    EXPECT_EQ(Extract(rec, PathToUtf8(archive), dest), c.result);
    auto crc = rec.With(kStateCrcCheck);
    ASSERT_GE(crc.size(), 2u);
    EXPECT_EQ(crc[1].name, "b.txt");
    EXPECT_EQ(crc[1].crcOk, c.badChecksum ? 0 : 1);
    // Nothing else under the destination: no temporary file either.
    std::vector<std::string> files = FilesUnder(dest.Path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(ReadText(dest.Path() / "a.txt"), "first");
    EXPECT_EQ(ReadText(dest.Path() / "b.txt"), "old");
  }
}

TEST(AceWriting, AReadOnlyFileIsReplacedWhenItsRequestAllowsIt) {
  for (int answer : {kAnswerContinue, kAnswerNo}) {
    SCOPED_TRACE(answer == kAnswerNo ? "kept" : "replaced");
    TempDir work("ro");
    const fs::path archive = work.Path() / "p.ace";
    WriteStoredAce(archive, {{.name = "ro.txt", .data = "new text", .attributes = 0x21}});
    TempDir dest("ro-out");
    const fs::path file = dest.Path() / "ro.txt";
    WriteAll(file, {'o', 'l', 'd'});
    fs::permissions(file, fs::perms::owner_read);
    Recorder rec;
    rec.answers[kRequestOverwriteSystemFile] = answer;
    EXPECT_EQ(Extract(rec, PathToUtf8(archive), dest), kResultOk);
    EXPECT_EQ(rec.With(kRequestOverwriteSystemFile).size(), 1u);
    EXPECT_TRUE(rec.With(kRequestOverwrite).empty());
    EXPECT_EQ(FilesUnder(dest.Path()), std::vector<std::string>{"ro.txt"});
    if (answer == kAnswerNo) {
      EXPECT_EQ(ReadText(file), "old");
      continue;
    }
    EXPECT_EQ(ReadText(file), "new text");
    // The entry's own attributes and time are on the new file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
    auto stamp = fs::last_write_time(file);
    auto expected = ToFileSystemTime(*FileTimeFromDos(kStoredAceTime));
    ASSERT_TRUE(expected);
    EXPECT_EQ(stamp, *expected);
  }
}

TEST(AceWriting, AnEntryThatCannotBeCreatedIsReportedAndTheOthersAreWritten) {
  TempDir work("blocked");
  const fs::path archive = work.Path() / "p.ace";
  // "sub" is a file, so sub\x.txt has no folder to go to.
  WriteStoredAce(archive, {{.name = "sub", .data = "a file"},
                           {.name = "sub\\x.txt", .data = "lost"},
                           {.name = "after.txt", .data = "after"}});
  TempDir dest("blocked-out");
  Recorder rec;
  EXPECT_EQ(Extract(rec, PathToUtf8(archive), dest), static_cast<int>(kErrorOpenForWriting));
  auto errors = rec.With(kErrorOpenForWriting);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].name, "sub\\x.txt");
  std::vector<std::string> files = FilesUnder(dest.Path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"after.txt", "sub"}));
}

// The traversal samples' attack in archives made here: every name that leads out of the
// destination is refused with a creation error and nothing lands outside.
TEST(AceWriting, NamesThatLeaveTheDestinationAreRefused) {
  const fs::path rooted = fs::path("/") / "qm-ace-crafted-escape.txt";
  const bool rootedBefore = fs::exists(rooted);
  for (const char* name : {"..\\escape.txt", "sub\\..\\..\\..\\..\\escape.txt",
                           "\\qm-ace-crafted-escape.txt", "C:\\qm-ace-crafted-escape.txt"}) {
    SCOPED_TRACE(name);
    TempDir work("crafted");
    const fs::path archive = work.Path() / "p.ace";
    WriteStoredAce(archive, {{.name = name, .data = "outside"}});
    TempDir outer("crafted-out");
    const fs::path dest = outer.Path() / "a" / "b" / "dest";
    fs::create_directories(dest);
    Recorder rec;
    auto lib = MakeBuiltinAceLibrary();
    ASSERT_EQ(lib->InitDll(rec.Global()), 0);
    AceExtract(*lib, PathToUtf8(archive), PathToUtf8(dest), "", false);
    EXPECT_TRUE(FilesUnder(outer.Path()).empty());
    ASSERT_EQ(rec.With(kErrorCreate).size(), 1u);
    EXPECT_EQ(rec.With(kErrorCreate)[0].type, kTypeArchivedFile);
  }
  if (!rootedBefore) {
    EXPECT_FALSE(fs::exists(rooted));
  }
}

}  // namespace
}  // namespace qm::engines::ace
