#include "engines/common/entry_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qm::engines {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Temporary files are named after their target with this and a number, or "~qm" with it.
constexpr char kUnfinishedMark[] = ".qmpart";
constexpr char kShortUnfinishedName[] = "~qm";

bool IsDiskFull(int err) {
#ifdef EDQUOT
  if (err == EDQUOT) return true;
#endif
  return err == ENOSPC;
}

std::string ErrnoText(int err) {
  return err ? std::strerror(err) : "unknown error";
}

// Creates `path` for writing; fails when anything of that name exists, so a link or a file
// put there by someone else is never written through.
std::FILE* CreateNew(const fs::path& path, int* err) {
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    *err = errno;
    return nullptr;
  }
#ifdef _WIN32
  std::FILE* f = _fdopen(fd, "wb");
#else
  std::FILE* f = fdopen(fd, "wb");
#endif
  if (!f) {
    *err = errno;
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    std::error_code ec;
    fs::remove(path, ec);
  }
  return f;
}

}  // namespace

std::optional<std::string> UnfinishedFileTarget(const std::string& fileName) {
  const size_t mark = fileName.rfind(kUnfinishedMark);
  if (mark == std::string::npos || mark == 0) return std::nullopt;
  const size_t digits = mark + std::strlen(kUnfinishedMark);
  if (digits == fileName.size()) return std::nullopt;
  for (size_t i = digits; i < fileName.size(); ++i)
    if (fileName[i] < '0' || fileName[i] > '9') return std::nullopt;
  const std::string target = fileName.substr(0, mark);
  return target == kShortUnfinishedName ? std::string() : target;
}

bool SetModified(const fs::path& path, const FileTime& time) {
  auto t = ToFileSystemTime(time);
  if (!t) return false;
  std::error_code ec;
  fs::last_write_time(path, *t, ec);
  return !ec;
}

void ApplyMeta(const fs::path& path, const EntryMeta& meta) {
  if (meta.modified) SetModified(path, *meta.modified);
  std::error_code ec;
  if (meta.unixMode) {
    fs::permissions(path, fs::perms(*meta.unixMode & 0777), ec);
  } else if (meta.readOnly) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  }
}

bool IsReadOnlyFile(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(st) &&
         (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool EntryWriter::Fail(WriteFailure kind, std::string reason) {
  failure_ = kind;
  reason_ = std::move(reason);
  return false;
}

bool EntryWriter::FailFromErrno(int err) {
  if (IsDiskFull(err)) return Fail(WriteFailure::kDiskFull, kDiskFullReason);
  return Fail(WriteFailure::kWrite, ErrnoText(err));
}

bool EntryWriter::MakeFolderFor(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty() || folders_.count(folder)) return true;
  std::error_code ec;
  if (observer_) {
    // The observer hears of each level before it is made.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::is_directory(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!observer_->MakingFolder(*it)) {
        return Fail(WriteFailure::kFolder, "the folder cannot be recorded before it is made");
      }
      fs::create_directory(*it, ec);
    }
  } else {
    fs::create_directories(folder, ec);
  }
  if (!fs::is_directory(folder, ec)) {
    return Fail(WriteFailure::kFolder, "cannot create the folder for the file");
  }
  folders_.insert(folder);
  return true;
}

bool EntryWriter::CreateTemporary() {
  static std::atomic<unsigned> counter{0};
  int err = 0;
  bool shortName = false;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The target's name with a suffix; a short name of its own when that one is too long.
    std::string suffix = kUnfinishedMark + std::to_string(++counter);
    fs::path name = shortName ? fs::path(kShortUnfinishedName + suffix)
                              : fs::path(target_.filename().native() + fs::path(suffix).native());
    temp_ = target_.parent_path() / name;
    file_ = CreateNew(temp_, &err);
    if (file_) {
      std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
      return true;
    }
    temp_.clear();
    if (err == EEXIST) continue;
    if (err == ENAMETOOLONG && !shortName) {
      shortName = true;
      continue;
    }
    break;
  }
  if (IsDiskFull(err)) return Fail(WriteFailure::kDiskFull, kDiskFullReason);
  return Fail(WriteFailure::kCreate, "cannot create the file (" + ErrnoText(err) + ")");
}

bool EntryWriter::Begin(const fs::path& target) {
  Discard();
  failure_ = WriteFailure::kNone;
  reason_.clear();
  written_ = 0;
  target_ = target;
  std::error_code ec;
  auto st = fs::symlink_status(target, ec);
  if (fs::is_directory(st)) return Fail(WriteFailure::kFolder, "a folder of that name exists");
  if (readOnly_ == ReadOnlyFiles::kRefuse && IsReadOnlyFile(target)) {
    return Fail(WriteFailure::kReadOnly, "a read-only file of that name exists");
  }
  if (!MakeFolderFor(target)) return false;
  if (observer_ && !observer_->CreatingFile(target)) {
    return Fail(WriteFailure::kCreate, "the file cannot be recorded before it is made");
  }
  return CreateTemporary();
}

bool EntryWriter::Write(const void* data, size_t size) {
  if (!file_) return false;
  if (std::fwrite(data, 1, size, file_) != size) {
    int err = errno;
    Discard();
    return FailFromErrno(err);
  }
  written_ += size;
  return true;
}

bool EntryWriter::Commit(const EntryMeta& meta) {
  if (!file_) {
    if (failure_ == WriteFailure::kNone) Fail(WriteFailure::kCreate, "no file was started");
    return false;
  }
  // Data still in the buffer may meet a full disk only now.
  int err = std::fflush(file_) != 0 ? errno : 0;
  int closed = std::fclose(file_);
  file_ = nullptr;
  if (!err && closed != 0) err = errno ? errno : EIO;
  if (err) {
    Discard();
    return FailFromErrno(err);
  }
  if (meta.modified) SetModified(temp_, *meta.modified);

  std::error_code ec;
  auto st = fs::symlink_status(target_, ec);
  if (fs::is_directory(st)) {
    Discard();
    return Fail(WriteFailure::kFolder, "a folder of that name exists");
  }
  bool readOnly = IsReadOnlyFile(target_);
  if (readOnly && readOnly_ == ReadOnlyFiles::kRefuse) {
    Discard();
    return Fail(WriteFailure::kReadOnly, "a read-only file of that name exists");
  }
  if (observer_ && fs::exists(st) && !observer_->Replacing(target_)) {
    Discard();
    return Fail(WriteFailure::kReplace, "the file there cannot be set aside");
  }
  ec.clear();
  fs::rename(temp_, target_, ec);
  if (ec && fs::exists(st)) {
    // Windows does not replace a read-only file: make it writable and remove it first.
    std::error_code ec2;
    if (readOnly) fs::permissions(target_, fs::perms::owner_write, fs::perm_options::add, ec2);
    fs::remove(target_, ec2);
    ec.clear();
    fs::rename(temp_, target_, ec);
  }
  if (ec) {
    std::string why = ec.message();
    Discard();
    return Fail(WriteFailure::kReplace, "cannot put the file in place (" + why + ")");
  }
  temp_.clear();
  EntryMeta attributes = meta;
  attributes.modified.reset();  // already on the file
  ApplyMeta(target_, attributes);
  return true;
}

void EntryWriter::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
  }
}

}  // namespace qm::engines
