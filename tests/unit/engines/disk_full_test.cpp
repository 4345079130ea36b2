// A disk that fills up in the middle of an entry, for every engine that writes through the
// shared entry writer: the entry fails with the same reason, nothing of it is left, and the
// entries before and after it are written. The small disk is a tmpfs mounted in a mount
// namespace of a child process, so it needs Linux and the right to make one; the tests skip
// elsewhere. The same case through the package readers is in the contract suite
// (contract/package_contract.cpp).
#ifdef __linux__

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "engines/ace/ace_library.h"
#include "engines/common/entry_writer.h"
#include "engines/rar/rar_archive.h"
#include "engines/zip/zip_engine.h"
#include "unit/engines/ace/ace_test_support.h"
#include "unit/engines/rar/rar_test_util.h"
#include "unit/engines/small_disk.h"
#include "unit/engines/zip/zip_test_util.h"

namespace qm::engines {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::OnSmallDisk;

std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return s;
}

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "disk");
    disk_ = root_.path() / "disk";
  }
  // 256 KB: room for the small files, not for the big one.
  std::string Run(const std::function<std::string()>& body) {
    auto got = OnSmallDisk(disk_, 256 * 1024, body);
    if (!got) return "skip";
    return *got;
  }

  rar::testing::ScratchDir root_;
  fs::path disk_;
  const std::string small_ = std::string(1000, 's');
  const std::string big_ = Noise(1 << 20);
  const std::string expectedFiles_ = "after.txt 5\nsmall.txt 1000\n";
};

TEST_F(DiskFull, ZipEntryFailsWithTheDiskFullReasonAndLeavesNothing) {
  fs::path archive = root_.path() / "p.zip";
  zip::test::WriteZip(archive, {{.name = "small.txt", .data = small_},
                                {.name = "big.bin", .data = big_},
                                {.name = "after.txt", .data = "after"}});
  std::string got = Run([&] {
    zip::ZipEngine z;
    z.Unattended = true;
    z.ZipFileName = PathToUtf8(archive);
    z.ExtrBaseDir = PathToUtf8(disk_);
    z.FSpecArgs = {"*.*"};
    z.ExtrOptions = {.dirNames = true, .overWrite = true};
    std::string out;
    z.OnEntry = [&](const zip::EntryResult& r) {
      if (r.status != zip::EntryResult::Status::kOk) {
        out += r.name + ": " + r.message +
               (r.writeFailure == WriteFailure::kDiskFull ? " [disk full]" : "") + "\n";
      }
    };
    z.Extract();
    return out + Listing(disk_);
  });
  if (got == "skip") GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(got, "big.bin: write error: No space left on device [disk full]\n" + expectedFiles_);
}

TEST_F(DiskFull, RarEntryFailsWithTheDiskFullReasonAndLeavesNothing) {
  fs::path archive = root_.path() / "p.rar";
  rar::testing::Rar5Writer::Write(
      archive, {{"small.txt", small_}, {"big.bin", big_}, {"after.txt", "after"}});
  std::string got = Run([&] {
    rar::Archive a;
    std::string out;
    if (a.Open(PathToUtf8(archive), rar::OpenMode::Extract) != rar::kOk) return std::string("open");
    rar::Header h;
    while (a.ReadHeader(&h) == rar::kOk) {
      int r = a.ProcessFile(rar::kExtract, PathToUtf8(disk_));
      if (r != rar::kOk) {
        out += std::to_string(r) + " " + a.LastError() +
               (a.LastWriteFailure() == WriteFailure::kDiskFull ? " [disk full]" : "") + "\n";
      }
    }
    return out + Listing(disk_);
  });
  if (got == "skip") GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(got, std::to_string(rar::kWriteError) +
                     " big.bin: No space left on device [disk full]\n" + expectedFiles_);
}

TEST_F(DiskFull, AceEntryFailsWithTheDiskSpaceErrorAndLeavesNothing) {
  fs::path archive = root_.path() / "p.ace";
  ace::testing::WriteStoredAce(archive, {{.name = "small.txt", .data = small_},
                                         {.name = "big.bin", .data = big_},
                                         {.name = "after.txt", .data = "after"}});
  std::string got = Run([&] {
    ace::testing::Recorder rec;
    auto lib = ace::MakeBuiltinAceLibrary();
    lib->InitDll(rec.Global());
    int result = ace::AceExtract(*lib, PathToUtf8(archive), PathToUtf8(disk_), "", false);
    std::string out;
    for (const ace::testing::Event& e : rec.events) {
      if (e.code >= 512 && e.code < 800) out += e.name + ": " + std::to_string(e.code) + "\n";
    }
    return out + "result " + std::to_string(result) + "\n" + Listing(disk_);
  });
  if (got == "skip") GTEST_SKIP() << "no small file system can be mounted here";
  const std::string diskSpace = std::to_string(ace::kErrorDiskSpace);
  EXPECT_EQ(got, "big.bin: " + diskSpace + "\nresult " + diskSpace + "\n" + expectedFiles_);
}

}  // namespace
}  // namespace qm::engines

#endif  // __linux__
