// The entry writer's file-system calls on POSIX systems.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engines/common/entry_writer_os.h"

namespace qm::engines::file_os {

namespace {

// Turns an errno into an OsError kind and the system's text, and always returns false so callers
// can end with it. EDQUOT is folded into ENOSPC so a full quota reads as a full disk, and
// ENOTEMPTY counts as kExists. With no `error`, nothing is recorded.
bool Failed(OsError* error, int err) {
  if (!error) return false;
#ifdef EDQUOT
  if (err == EDQUOT) err = ENOSPC;
#endif
  switch (err) {
    case EEXIST:
    case ENOTEMPTY:
      error->kind = OsError::Kind::kExists;
      break;
    case ENOSPC:
      error->kind = OsError::Kind::kDiskFull;
      break;
    case ENAMETOOLONG:
      error->kind = OsError::Kind::kNameTooLong;
      break;
    case ENOENT:
      error->kind = OsError::Kind::kNotFound;
      break;
    default:
      error->kind = OsError::Kind::kOther;
  }
  error->text = err ? std::strerror(err) : "unknown error";
  return false;
}

}  // namespace

FileHandle CreateNew(const fs::path& path, OsError* error) {
  // O_EXCL fails with EEXIST when anything is at `path`, a dangling symbolic link too. O_CLOEXEC
  // keeps the descriptor out of child processes, and the 0666 mode is narrowed by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    Failed(error, errno);
    return kNoFile;
  }
  return fd;
}

bool WriteAll(FileHandle file, const void* data, size_t size, OsError* error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(file), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(error, errno);
    }
    // A write that takes no bytes of a non-empty request would loop forever, so it is reported as
    // EIO.
    if (n == 0) return Failed(error, EIO);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void ApplyMeta(FileHandle file, const EntryMeta& meta) {
  const int fd = static_cast<int>(file);
  if (meta.modified && ToFileSystemTime(*meta.modified)) {
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(meta.modified->seconds);
    times[1].tv_nsec = static_cast<long>(meta.modified->nanoseconds);
    ::futimens(fd, times);
  }
  if (meta.unixMode) {
    ::fchmod(fd, static_cast<mode_t>(*meta.unixMode & 0777));
  } else if (meta.readOnly) {
    struct stat st;
    // Clears every write bit and keeps the rest, e.g. 0644 becomes 0444.
    if (::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & 07555);
  }
}

bool Close(FileHandle file, OsError* error) {
  // An EINTR from close is not taken as a failure, and close is not retried.
  if (::close(static_cast<int>(file)) != 0 && errno != EINTR) return Failed(error, errno);
  return true;
}

// A name is all a rename needs here: the file is closed first.
const bool kRenamesOpenFiles = false;

// Always fails with kOther; kRenamesOpenFiles being false tells callers to close first and rename
// by name.
bool RenameOpen(FileHandle, const fs::path&, OsError* error) {
  return Failed(error, ENOTSUP);
}

void CloseQuietly(FileHandle file) {
  if (file != kNoFile) ::close(static_cast<int>(file));
}

void RemoveFile(const fs::path& path) {
  ::unlink(path.c_str());
}

Node What(const fs::path& path) {
  struct stat st;
  // A failure other than ENOENT (e.g. EACCES or ENOTDIR) yields kOther, not kNone.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Node::kNone : Node::kOther;
  if (S_ISLNK(st.st_mode)) return Node::kLink;
  if (S_ISDIR(st.st_mode)) return Node::kFolder;
  // Only the owner's write bit decides: a 0444 file is kReadOnlyFile.
  if (S_ISREG(st.st_mode)) return (st.st_mode & S_IWUSR) ? Node::kFile : Node::kReadOnlyFile;
  return Node::kOther;
}

bool MakeFolder(const fs::path& path, OsError* error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  return Failed(error, errno);
}

bool MoveNew(const fs::path& from, const fs::path& to, OsError* error) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE, so it falls through
  // to looking first.
  if (errno != EINVAL && errno != ENOSYS) return Failed(error, errno);
#endif
  // A file system that cannot refuse to replace: look first.
  if (What(to) != Node::kNone) return Failed(error, EEXIST);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return Failed(error, errno);
}

bool MoveReplace(const fs::path& from, const fs::path& to, OsError* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return Failed(error, errno);
}

bool MakeWritable(const fs::path& path) {
  struct stat st;
  // lstat keeps a link from being followed; a link or folder returns false. Only the owner's write
  // bit is added.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
}

}  // namespace qm::engines::file_os

#endif  // !_WIN32
