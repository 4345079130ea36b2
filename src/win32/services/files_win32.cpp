// File and directory operations, and the journal files kept while an installation runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Wide(path).c_str());
}

std::wstring WithoutTrailingBackslashes(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// A path as the system names it at the end: "\\?\C:\x" becomes "C:\x", "\\?\UNC\s\x" becomes
// "\\s\x".
std::wstring WithoutDevicePrefix(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The full path with every part in its long form (as far as the parts exist).
std::wstring LongFullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  std::wstring longer(32768, L'\0');
  n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
  if (n == 0 || n >= longer.size()) return full;
  longer.resize(n);
  return longer;
}

// The path the system reaches when it opens `path`, following every link on the way; empty
// when it cannot be opened.
std::wstring ReachedPath(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring reached(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, reached.data(), static_cast<DWORD>(reached.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= reached.size()) return {};
  reached.resize(n);
  return WithoutDevicePrefix(reached);
}

bool SamePathText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Holds a named mutex for as long as it lives; the system releases it with the process.
class MutexHold : public platform::FolderHold {
 public:
  explicit MutexHold(HANDLE mutex) : mutex_(mutex) {}
  ~MutexHold() override {
    if (mutex_) CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

}  // namespace

bool Win32FileSystem::FileExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::DirectoryExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::Failed() {
  const DWORD error = GetLastError();
  accessDenied_ = error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD;
  return false;
}

bool Win32FileSystem::CreateDir(const std::string& path) {
  if (path.empty()) return false;
  return CreateDirectoryW(Wide(path).c_str(), nullptr) || Failed();
}

bool Win32FileSystem::Delete(const std::string& path) {
  if (path.empty()) return false;
  return DeleteFileW(Wide(path).c_str()) || Failed();
}

// Each file costs the system a few calls whatever its size, and on a busy file system (or under
// a compatibility layer that serves them from one place) much of that is waiting: one thread
// per core keeps it fed while the calling thread tells the progress.
std::vector<std::string> Win32FileSystem::DeleteFiles(const std::vector<std::string>& paths,
                                                      const std::function<void(size_t)>& progress) {
  std::vector<std::wstring> wide;
  wide.reserve(paths.size());
  for (const std::string& p : paths) wide.push_back(Wide(p));
  std::vector<char> left(paths.size(), 0);
  std::atomic<size_t> next{0};
  size_t done = 0;
  std::mutex mutex;
  std::condition_variable finished;
  auto work = [&] {
    for (size_t i; (i = next++) < wide.size();) {
      const wchar_t* p = wide[i].c_str();
      bool gone = DeleteFileW(p);
      if (!gone) {
        const DWORD error = GetLastError();
        gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (!gone) {
          SetFileAttributesW(p, FILE_ATTRIBUTE_NORMAL);
          gone = DeleteFileW(p) || GetFileAttributesW(p) == INVALID_FILE_ATTRIBUTES;
        }
      }
      left[i] = !gone;
      std::lock_guard<std::mutex> lock(mutex);
      if (++done == wide.size()) finished.notify_all();
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (done < wide.size()) {
      const size_t now = done;
      lock.unlock();
      if (progress) progress(now);
      lock.lock();
      finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done == wide.size(); });
    }
  }
  for (std::thread& t : workers) t.join();
  if (progress) progress(paths.size());
  std::vector<std::string> out;
  for (size_t i = 0; i < paths.size(); ++i)
    if (left[i]) out.push_back(paths[i]);
  return out;
}

bool Win32FileSystem::ClearAttributes(const std::string& path) {
  return !path.empty() && SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool Win32FileSystem::Copy(const std::string& source, const std::string& destination,
                           bool replace) {
  return CopyFileW(Wide(source).c_str(), Wide(destination).c_str(), replace ? FALSE : TRUE) ||
         Failed();
}

bool Win32FileSystem::ChangeDirectory(const std::string& path) {
  return !path.empty() && SetCurrentDirectoryW(Wide(path).c_str());
}

std::string Win32FileSystem::CurrentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  DWORD got = GetCurrentDirectoryW(n, buf.data());
  return got && got < n ? Utf8(std::wstring_view(buf.data(), got)) : std::string();
}

platform::DriveType Win32FileSystem::DriveKind(const std::string& root) {
  switch (GetDriveTypeW(Wide(root).c_str())) {
    case DRIVE_NO_ROOT_DIR:
      return platform::DriveType::NoRootDir;
    case DRIVE_REMOVABLE:
      return platform::DriveType::Removable;
    case DRIVE_FIXED:
      return platform::DriveType::Fixed;
    case DRIVE_REMOTE:
      return platform::DriveType::Remote;
    case DRIVE_CDROM:
      return platform::DriveType::CdRom;
    case DRIVE_RAMDISK:
      return platform::DriveType::RamDisk;
    default:
      return platform::DriveType::Unknown;
  }
}

std::optional<uint64_t> Win32FileSystem::FreeBytes(const std::string& root) {
  ULARGE_INTEGER avail{};
  // A missing drive must not bring up the system's "insert a disk" box.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  BOOL ok = GetDiskFreeSpaceExW(Wide(root).c_str(), &avail, nullptr, nullptr);
  SetErrorMode(oldMode);
  if (!ok) return std::nullopt;
  return avail.QuadPart;
}

std::optional<std::string> Win32FileSystem::ReadHead(const std::string& path, size_t count) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes(count, '\0');
  DWORD got = 0;
  BOOL ok = ::ReadFile(h, bytes.data(), static_cast<DWORD>(count), &got, nullptr);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

bool Win32FileSystem::IsReadOnly(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool Win32FileSystem::ReadFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buf, got);
  }
  CloseHandle(h);
  return ok;
}

bool Win32FileSystem::WriteFile(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  const std::wstring wpath = Wide(path);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ok = ::WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  ok = CloseHandle(h) && ok;
  // A file that could not be written whole is not left behind half-written.
  if (!ok) DeleteFileW(wpath.c_str());
  return ok;
}

bool Win32FileSystem::RemoveDir(const std::string& path) {
  return !path.empty() && RemoveDirectoryW(Wide(path).c_str());
}

std::optional<std::vector<std::string>> Win32FileSystem::ListDir(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string pattern = path;
  if (pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Wide(pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty root folder has no entries at all; anything else is a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && DirectoryExists(path))
      return std::vector<std::string>();
    return std::nullopt;
  }
  std::vector<std::string> names;
  do {
    std::wstring_view name(fd.cFileName);
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

bool Win32FileSystem::IsReparsePoint(const std::string& path) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  // A link the system follows without marking it (as Wine shows a Unix link to a file): the
  // path does not lead to its own name in the folder its parent leads to.
  const std::wstring full = WithoutTrailingBackslashes(LongFullPath(Wide(path)));
  const size_t slash = full.find_last_of(L'\\');
  if (slash == std::wstring::npos || slash + 1 >= full.size()) return false;
  const std::wstring reached = ReachedPath(full);
  std::wstring parent = ReachedPath(full.substr(0, slash + 1));
  if (reached.empty() || parent.empty()) return false;
  if (parent.back() != L'\\') parent += L'\\';
  return !SamePathText(WithoutTrailingBackslashes(reached), parent + full.substr(slash + 1));
}

bool Win32FileSystem::RemoveLink(const std::string& path) {
  if (path.empty()) return false;
  HANDLE h = CreateFileW(
      Wide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  // Only a handle to the link itself (a symbolic link or a junction) is deleted. Where the
  // system opened what the link leads to instead (Wine does), nothing is.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  bool removed = false;
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      IsReparseTagNameSurrogate(tag.ReparseTag)) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    removed = SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
  }
  CloseHandle(h);
  return removed;
}

bool Win32FileSystem::Rename(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) return false;
  return MoveFileExW(Wide(source).c_str(), Wide(destination).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         Failed();
}

std::optional<uint64_t> Win32FileSystem::FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::unique_ptr<platform::FolderHold> Win32FileSystem::HoldFolder(const std::string& folder) {
  // A mutex named after the folder: its full long path, upper-cased, hashed (the name may hold
  // no backslash and has a length limit).
  std::wstring key = WithoutTrailingBackslashes(LongFullPath(Wide(folder)));
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : key) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  std::wstring name = L"Quillmarsh.Installing.";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 15];
  // Every session's Setup sees the global name; where it may not be made, the session's own.
  for (const wchar_t* scope : {L"Global\\", L"Local\\"}) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (std::wstring(scope) + name).c_str());
    if (!mutex) continue;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return nullptr;
    }
    return std::make_unique<MutexHold>(mutex);
  }
  // Without any named object the folder is not held, but the installation is not refused.
  return std::make_unique<MutexHold>(nullptr);
}

bool Win32FileSystem::Move(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) || Failed();
}

namespace {

class Win32DurableFile : public platform::DurableFile {
 public:
  explicit Win32DurableFile(HANDLE h) : h_(h) {}
  ~Win32DurableFile() override { CloseHandle(h_); }
  Win32DurableFile(const Win32DurableFile&) = delete;
  Win32DurableFile& operator=(const Win32DurableFile&) = delete;

  bool ReadAll(std::string& bytes) override {
    bytes.clear();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h_, start, nullptr, FILE_BEGIN)) return false;
    char buf[65536];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(h_, buf, sizeof buf, &got, nullptr)) return false;
      if (got == 0) return true;
      bytes.append(buf, got);
    }
  }

  bool Append(const std::string& bytes) override {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(h_, end, nullptr, FILE_END)) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
      DWORD written = 0;
      if (!::WriteFile(h_, bytes.data() + done, chunk, &written, nullptr) || written != chunk)
        return false;
      done += written;
    }
    // On the disk before the changes it announces are made.
    return FlushFileBuffers(h_) != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<platform::DurableFile> Win32FileSystem::OpenDurable(const std::string& path,
                                                                    bool create) {
  if (path.empty()) return nullptr;
  // No sharing: while this process holds it, no other can open it, and an installation in
  // progress is told from one whose process ended.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Failed();
    return nullptr;
  }
  return std::make_unique<Win32DurableFile>(h);
}

}  // namespace qm::win32
