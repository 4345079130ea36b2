// A disk that fills up in the middle of an entry, for every engine that writes through the
// shared entry writer: the entry fails with the same reason, nothing of it is left, and the
// entries before and after it are written. The small disk is a tmpfs mounted in a mount
// namespace of a child process, so it needs Linux and the right to make one; the tests skip
// elsewhere.
#ifdef __linux__

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "engines/common/entry_writer.h"
#include "engines/rar/rar_archive.h"
#include "engines/rar/tool_backend.h"
#include "engines/zip/tool_backend.h"
#include "engines/zip/zip_engine.h"
#include "unit/engines/rar/rar_test_util.h"
#include "unit/engines/zip/zip_test_util.h"

namespace qm::engines {
namespace {

namespace fs = std::filesystem;

bool WriteText(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

// A mount namespace of its own: directly as root, otherwise inside a new user namespace.
bool OwnMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteText("/proc/self/setgroups", "deny");
  return WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Runs `body` in a child process in which `dir` is an empty file system of `bytes` bytes, and
// returns the text `body` returns. Nothing when the system does not allow such a mount.
std::optional<std::string> OnSmallDisk(const fs::path& dir, size_t bytes,
                                       const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(fds[0]);
    std::string out = "unavailable";
    std::string options = "size=" + std::to_string(bytes);
    if (OwnMountNamespace() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("qm_small_disk", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      out = "ran\n" + body();
    }
    for (size_t done = 0; done < out.size();) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got == "unavailable") return std::nullopt;
  if (!WIFEXITED(status) || got.compare(0, 4, "ran\n") != 0) return "the child process failed";
  return got.substr(4);
}

// The files under `dir`, one line each in name order: name and size.
std::string Listing(const fs::path& dir) {
  std::map<std::string, uintmax_t> files;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[PathToUtf8(fs::relative(e.path(), dir))] = e.file_size();
  }
  std::string out;
  for (const auto& [name, size] : files) out += name + " " + std::to_string(size) + "\n";
  return out;
}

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

TEST_F(DiskFull, QmtoolGivesTheSameReasonForEveryEngine) {
  fs::path zipArchive = root_.path() / "p.zip", rarArchive = root_.path() / "p.rar";
  zip::test::WriteZip(zipArchive, {{.name = "big.bin", .data = big_}});
  rar::testing::Rar5Writer::Write(rarArchive, {{"big.bin", big_}});
  std::string got = Run([&] {
    std::string out;
    for (const auto& [backend, archive] :
         {std::pair{&ZipToolBackend(), zipArchive}, std::pair{&RarToolBackend(), rarArchive}}) {
      ToolRequest req{ToolMode::Extract, PathToUtf8(archive), std::nullopt, PathToUtf8(disk_)};
      int status = backend->Run(
          req, [](const std::string&) {},
          [&](const std::string& line) {
            if (line.find("No space left on device") != std::string::npos) out += line + "\n";
          });
      out += std::string(backend->name) + " exit " + std::to_string(status) + "\n";
    }
    return out + Listing(disk_);
  });
  if (got == "skip") GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(got,
            "big.bin: write error: No space left on device\n"
            "ZIP exit 1\n"
            "big.bin: write error (big.bin: No space left on device)\n"
            "RAR exit 1\n");
}

}  // namespace
}  // namespace qm::engines

#endif  // __linux__
