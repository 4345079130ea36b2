#include "engines/common/entry_writer.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "engines/common/entry_writer_os.h"

namespace qm::engines {

namespace fs = std::filesystem;
using file_os::Node;
using file_os::OsError;

namespace {

// Data are gathered into writes of this size.
constexpr size_t kBufferSize = 256 * 1024;

// Temporary files are named after their target with this and a number, or "~qm" with it.
constexpr char kUnfinishedMark[] = ".qmpart";
constexpr char kShortUnfinishedName[] = "~qm";

// Whether `path` lies under `folder` (both as the writer builds them: the folder, then names).
bool Under(const fs::path::string_type& path, const fs::path::string_type& folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  const auto c = path[folder.size()];
  return c == '/' || c == fs::path::preferred_separator;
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

bool IsReadOnlyFile(const fs::path& path) {
  return file_os::What(path) == Node::kReadOnlyFile;
}

bool IsLink(const fs::path& path) {
  return file_os::What(path) == Node::kLink;
}

// --- Folders ---

Folders::Folders(fs::path destination) : destination_(std::move(destination)) {
  // "dest/" and "dest" are one folder; the writer's targets are built as destination / name.
  if (!destination_.has_filename() && destination_.has_relative_path())
    destination_ = destination_.parent_path();
  // The destination itself may be reached through a link: only what lies under it counts.
  if (!destination_.empty()) known_.insert(destination_.native());
}

bool Folders::Known(const fs::path& folder) const {
  return known_.count(folder.native()) != 0;
}

void Folders::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  known_.clear();
  if (!destination_.empty()) known_.insert(destination_.native());
}

bool Folders::Make(const fs::path& folder, std::string* why, bool* link, WriteObserver* observer) {
  if (folder.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (Known(folder)) return true;
  const bool checked = Under(folder.native(), destination_.native());
  // The folders from the nearest known one (or the destination) down to `folder`.
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !Known(p); p = p.parent_path()) {
    missing.push_back(p);
    if (checked && p.parent_path() == destination_) break;
    if (p.parent_path() == p) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const fs::path& p = *it;
    // Above the destination a folder may be out of reach (no rights, a drive's root, the
    // prefix of a long path): what counts is whether the folders below it can be made.
    const bool lenient = !Under(p.native(), destination_.native()) && it + 1 != missing.rend();
    if (observer && file_os::What(p) == Node::kNone && !observer->MakingFolder(p)) {
      if (why) *why = "the folder cannot be recorded before it is made";
      return false;
    }
    OsError error;
    if (!file_os::MakeFolder(p, &error)) {
      if (error.kind != OsError::Kind::kExists) {
        if (lenient) continue;
        if (why) *why = "cannot create the folder (" + error.text + ")";
        return false;
      }
      switch (file_os::What(p)) {
        case Node::kFolder:
          break;
        case Node::kLink:
          if (checked && Under(p.native(), destination_.native())) {
            if (why) *why = "a folder of the name is a link";
            if (link) *link = true;
            return false;
          }
          break;
        default:
          if (lenient) continue;
          if (why) *why = "a file is in the place of the folder";
          return false;
      }
    }
    known_.insert(p.native());
  }
  return true;
}

// --- SealedFile ---

SealedFile::~SealedFile() {
  Drop();
}

SealedFile::SealedFile(SealedFile&& other) noexcept
    : temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      file_(std::exchange(other.file_, file_os::kNoFile)) {
  other.temp_.clear();
}

SealedFile& SealedFile::operator=(SealedFile&& other) noexcept {
  if (this != &other) {
    Drop();
    temp_ = std::move(other.temp_);
    target_ = std::move(other.target_);
    file_ = std::exchange(other.file_, file_os::kNoFile);
    other.temp_.clear();
  }
  return *this;
}

void SealedFile::Drop() {
  file_os::CloseQuietly(std::exchange(file_, file_os::kNoFile));
  if (!temp_.empty()) file_os::RemoveFile(temp_);
  temp_.clear();
}

// --- EntryWriter ---

EntryWriter::EntryWriter(ReadOnlyFiles readOnly, std::shared_ptr<Folders> folders)
    : readOnly_(readOnly),
      folders_(folders ? std::move(folders) : std::make_shared<Folders>()),
      file_(file_os::kNoFile) {}

EntryWriter::~EntryWriter() {
  Discard();
}

void EntryWriter::SetDestination(const fs::path& destination) {
  if (folders_->destination() != destination) folders_ = std::make_shared<Folders>(destination);
}

bool EntryWriter::active() const {
  return file_ != file_os::kNoFile;
}

bool EntryWriter::Fail(WriteFailure kind, std::string reason) {
  failure_ = kind;
  if (kind != WriteFailure::kFolder) refusedLink_ = false;
  reason_ = std::move(reason);
  return false;
}

bool EntryWriter::CreateTemporary() {
  static std::atomic<unsigned> counter{0};
  const fs::path folder = target_.parent_path();
  const fs::path::string_type name = target_.filename().native();
  OsError error;
  bool shortName = false;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The target's name with a suffix; a short name of its own when that one is too long.
    const std::string suffix = kUnfinishedMark + std::to_string(++counter);
    if (name.size() + suffix.size() > file_os::kNameLimit) shortName = true;
    fs::path temp = folder / (shortName ? fs::path(kShortUnfinishedName + suffix)
                                        : fs::path(name + fs::path(suffix).native()));
    file_ = file_os::CreateNew(temp, &error);
    if (file_ != file_os::kNoFile) {
      temp_ = std::move(temp);
      return true;
    }
    if (error.kind == OsError::Kind::kExists) continue;
    if (error.kind == OsError::Kind::kNameTooLong && !shortName) {
      shortName = true;
      continue;
    }
    break;
  }
  if (error.kind == OsError::Kind::kDiskFull) return Fail(WriteFailure::kDiskFull, kDiskFullReason);
  return Fail(WriteFailure::kCreate, "cannot create the file (" + error.text + ")");
}

bool EntryWriter::Begin(const fs::path& target) {
  Discard();
  failure_ = WriteFailure::kNone;
  refusedLink_ = false;
  reason_.clear();
  written_ = 0;
  target_ = target;
  std::string why;
  if (!folders_->Make(target.parent_path(), &why, &refusedLink_, observer_))
    return Fail(WriteFailure::kFolder, why);
  if (observer_ && !observer_->CreatingFile(target))
    return Fail(WriteFailure::kCreate, "the file cannot be recorded before it is made");
  return CreateTemporary();
}

bool EntryWriter::Flush() {
  if (buffered_ == 0) return true;
  OsError error;
  const bool ok = file_os::WriteAll(file_, buffer_.data(), buffered_, &error);
  buffered_ = 0;
  if (ok) return true;
  Discard();
  if (error.kind == OsError::Kind::kDiskFull) return Fail(WriteFailure::kDiskFull, kDiskFullReason);
  return Fail(WriteFailure::kWrite, error.text);
}

bool EntryWriter::Write(const void* data, size_t size) {
  if (!active()) return false;
  if (buffered_ + size > kBufferSize) {
    if (!Flush()) return false;
    if (size >= kBufferSize) {
      // Large blocks go straight to the file.
      OsError error;
      if (!file_os::WriteAll(file_, data, size, &error)) {
        Discard();
        if (error.kind == OsError::Kind::kDiskFull)
          return Fail(WriteFailure::kDiskFull, kDiskFullReason);
        return Fail(WriteFailure::kWrite, error.text);
      }
      written_ += size;
      return true;
    }
  }
  if (buffer_.size() < kBufferSize) buffer_.resize(kBufferSize);
  std::memcpy(buffer_.data() + buffered_, data, size);
  buffered_ += size;
  written_ += size;
  return true;
}

std::optional<SealedFile> EntryWriter::Seal(const EntryMeta& meta) {
  if (!active()) {
    if (failure_ == WriteFailure::kNone) Fail(WriteFailure::kCreate, "no file was started");
    return std::nullopt;
  }
  // Data still in the buffer may meet a full disk only now.
  if (!Flush()) return std::nullopt;
  file_os::ApplyMeta(file_, meta);
  SealedFile out;
  if (file_os::kRenamesOpenFiles) {
    out.file_ = std::exchange(file_, file_os::kNoFile);
  } else {
    OsError error;
    if (!file_os::Close(std::exchange(file_, file_os::kNoFile), &error)) {
      Discard();
      FailClosing(error);
      return std::nullopt;
    }
  }
  out.temp_ = std::move(temp_);
  out.target_ = target_;
  temp_.clear();
  return out;
}

bool EntryWriter::FailClosing(const file_os::OsError& error) {
  if (error.kind == OsError::Kind::kDiskFull) return Fail(WriteFailure::kDiskFull, kDiskFullReason);
  return Fail(WriteFailure::kWrite, error.text);
}

bool EntryWriter::Place(SealedFile& file) {
  if (file.empty()) return Fail(WriteFailure::kCreate, "no file was started");
  OsError error;
  if (file.file_ != file_os::kNoFile) {
    // Renamed through the open file; closing it may still show that data were lost, and then
    // the file goes under its new name.
    const bool renamed = file_os::RenameOpen(file.file_, file.target_, &error);
    OsError closing;
    const bool closed = file_os::Close(std::exchange(file.file_, file_os::kNoFile), &closing);
    if (renamed) {
      file.temp_.clear();
      if (closed) return true;
      file_os::RemoveFile(file.target_);
      return FailClosing(closing);
    }
    if (!closed) {
      file.Drop();
      return FailClosing(closing);
    }
    // Something is in the way (or the file system renames only by name): the steps below.
  }
  if (file_os::MoveNew(file.temp_, file.target_, &error)) {
    file.temp_.clear();
    return true;
  }
  if (error.kind == OsError::Kind::kExists) {
    // Something of the name is there already. A link itself is replaced; nothing is written
    // through it.
    const Node there = file_os::What(file.target_);
    if (there == Node::kFolder) {
      file.Drop();
      return Fail(WriteFailure::kFolder, "a folder of that name exists");
    }
    if (there == Node::kReadOnlyFile && readOnly_ == ReadOnlyFiles::kRefuse) {
      file.Drop();
      return Fail(WriteFailure::kReadOnly, "a read-only file of that name exists");
    }
    // The observer may move the old file away, attributes and all, before it is touched.
    if (observer_ && !observer_->Replacing(file.target_)) {
      file.Drop();
      return Fail(WriteFailure::kReplace, "the file there cannot be set aside");
    }
    // Windows does not replace a read-only file: make it writable first.
    if (there == Node::kReadOnlyFile && file_os::What(file.target_) == Node::kReadOnlyFile)
      file_os::MakeWritable(file.target_);
    if (file_os::MoveReplace(file.temp_, file.target_, &error)) {
      file.temp_.clear();
      return true;
    }
  }
  file.Drop();
  return Fail(WriteFailure::kReplace, "cannot put the file in place (" + error.text + ")");
}

bool EntryWriter::Commit(const EntryMeta& meta) {
  std::optional<SealedFile> sealed = Seal(meta);
  return sealed && Place(*sealed);
}

void EntryWriter::Discard() {
  buffered_ = 0;
  if (active()) file_os::CloseQuietly(file_);
  file_ = file_os::kNoFile;
  if (!temp_.empty()) {
    file_os::RemoveFile(temp_);
    temp_.clear();
  }
}

bool EntryWriter::MakeFolder(const fs::path& folder) {
  failure_ = WriteFailure::kNone;
  refusedLink_ = false;
  reason_.clear();
  std::string why;
  if (folders_->Make(folder, &why, &refusedLink_, observer_)) return true;
  return Fail(WriteFailure::kFolder, why);
}

}  // namespace qm::engines
