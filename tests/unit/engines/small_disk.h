// A small disk for tests: a tmpfs mounted in a mount namespace of a child process, which
// runs a test body there. Linux only, and only where the process may make such a namespace.
#pragma once

#ifdef __linux__

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engines/common/safe_path.h"

namespace qm::engines::testing {

namespace fs = std::filesystem;

inline bool WriteText(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

// A mount namespace of its own: directly as root, otherwise inside a new user namespace.
inline bool OwnMountNamespace() {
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
inline std::optional<std::string> OnSmallDisk(const fs::path& dir, size_t bytes,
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
inline std::string Listing(const fs::path& dir) {
  std::map<std::string, uintmax_t> files;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[PathToUtf8(fs::relative(e.path(), dir))] = e.file_size();
  }
  std::string out;
  for (const auto& [name, size] : files) out += name + " " + std::to_string(size) + "\n";
  return out;
}

}  // namespace qm::engines::testing

#endif  // __linux__
