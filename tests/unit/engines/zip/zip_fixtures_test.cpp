// Archives made by the real archivers (Info-ZIP zip, 7-Zip): contents, times, passwords.
#include <gtest/gtest.h>

#include <chrono>

#include "engines/zip/zip_engine.h"
#include "zip_test_util.h"

namespace qm::engines::zip {
namespace {

using test::FixtureFiles;
using test::FixturePath;
using test::TempFolder;
namespace fs = std::filesystem;

struct FixtureCase {
  const char* file;
  const char* password;
};

const FixtureCase kFixtures[] = {
    {"infozip.zip", ""},         {"infozip_crypt.zip", "secret"},
    {"7z_deflate.zip", ""},      {"7z_zipcrypto.zip", "secret"},
    {"7z_aes128.zip", "secret"}, {"7z_aes256.zip", "secret"},
};

bool FixturesPresent() {
  return fs::exists(PathFromUtf8(FixturePath("infozip.zip")));
}

TEST(ZipFixtures, ExtractEveryArchiveWithFoldersAndTimes) {
  if (!FixturesPresent()) GTEST_SKIP() << "fixtures missing: " << FixturePath("");
  // 2020-01-02 03:04:06 UTC, the time the fixture script gives every file.
  const auto expectedTime = std::chrono::file_clock::from_sys(
      std::chrono::sys_days{std::chrono::year{2020} / 1 / 2} + std::chrono::hours{3} +
      std::chrono::minutes{4} + std::chrono::seconds{6});
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    TempFolder dir;
    ZipEngine z;
    z.Unattended = true;
    z.ZipFileName = FixturePath(c.file);
    z.Password = c.password;
    z.ExtrBaseDir = dir.utf8();
    z.FSpecArgs = {"*.*"};
    z.ExtrOptions = {.dirNames = true, .overWrite = true};
    EXPECT_EQ(z.Extract(), 4);
    EXPECT_EQ(z.ErrCode(), ZipErr::kOk) << z.ErrMessage();
    EXPECT_EQ(test::FilesUnder(dir.path()), FixtureFiles());
    EXPECT_TRUE(fs::is_directory(dir.path() / "docs" / "deep"));
    auto t = fs::last_write_time(dir.path() / "nums.txt");
    EXPECT_LE(std::chrono::abs(t - expectedTime), std::chrono::seconds(2));
  }
}

TEST(ZipFixtures, WrongOrMissingPasswordIsReportedAndWritesNothing) {
  if (!FixturesPresent()) GTEST_SKIP() << "fixtures missing: " << FixturePath("");
  for (const auto& c : kFixtures) {
    if (!*c.password) continue;
    for (const char* password : {"wrong", ""}) {
      SCOPED_TRACE(std::string(c.file) + " with password '" + password + "'");
      TempFolder dir;
      ZipEngine z;
      z.Unattended = true;
      z.ZipFileName = FixturePath(c.file);
      z.Password = password;
      z.ExtrBaseDir = dir.utf8();
      z.FSpecArgs = {"*.*"};
      z.ExtrOptions = {.dirNames = true, .overWrite = true};
      std::vector<EntryResult> failed;
      z.OnEntry = [&](const EntryResult& r) {
        if (r.status != EntryResult::Status::kOk) failed.push_back(r);
      };
      EXPECT_EQ(z.Extract(), 0);
      EXPECT_EQ(z.ErrCode(), ZipErr::kEntryFailed);
      ASSERT_EQ(failed.size(), 4u);
      for (const auto& r : failed) {
        EXPECT_EQ(r.status, EntryResult::Status::kDecodeError) << r.name;
        EXPECT_EQ(r.decodeError,
                  *password ? EntryError::kWrongPassword : EntryError::kPasswordRequired)
            << r.name;
      }
      EXPECT_TRUE(test::FilesUnder(dir.path()).empty());
    }
  }
}

TEST(ZipFixtures, StreamedArchivesWithZip64Fields) {
  if (!FixturesPresent()) GTEST_SKIP() << "fixtures missing: " << FixturePath("");
  // Info-ZIP writing to a pipe (ZIP64 headers, data descriptor, entry "-"), and 7-Zip
  // reading a pipe (ZIP64 fields in the local header only).
  for (const auto& [file, name] :
       {std::pair{"infozip_stream_zip64.zip", "-"}, std::pair{"7z_stdin.zip", "nums.txt"}}) {
    SCOPED_TRACE(file);
    ZipEngine z;
    z.Unattended = true;
    z.ZipFileName = FixturePath(file);
    auto entries = z.List();
    ASSERT_EQ(entries.size(), 1u);
    auto data = z.ExtractToMemory(name);
    ASSERT_TRUE(data.has_value()) << z.ErrMessage();
    EXPECT_EQ(*data, FixtureFiles()["nums.txt"]);
  }
}

}  // namespace
}  // namespace qm::engines::zip
