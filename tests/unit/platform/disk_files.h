// The real file system for tests in which a real package reader writes real files: paths as
// the installation builds them ("\" between folders) name the files the reader writes, on
// Windows and elsewhere alike. What concerns drives (free space, their kind, the current
// folder) comes from another platform, usually the fake one.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "engines/common/safe_path.h"
#include "platform/services.h"

namespace qm::testing {

// Failures in the file calls come back as false, nullptr or nullopt, through std::filesystem's
// error_code overloads and the C stdio return codes. The five drive calls go unchanged to
// `drives_`.
class DiskFiles : public platform::FileSystem {
 public:
  explicit DiskFiles(platform::FileSystem& drives) : drives_(drives) {}

  // On Windows the path is converted as it is. Elsewhere each backslash becomes a slash, so
  // "C:\Games\a.exe" turns into "C:/Games/a.exe", a relative path whose first folder is "C:".
  static std::filesystem::path P(const std::string& path) {
#ifdef _WIN32
    return engines::PathFromUtf8(path);
#else
    return engines::PathFromUtf8(ReplaceAll(path, "\\", "/"));
#endif
  }

  // symlink_status does not follow links, so a link to a file counts as no file. On an error the
  // status is not a regular file either, which gives false.
  bool FileExists(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(P(path), ec));
  }
  bool DirectoryExists(const std::string& path) override {
    std::error_code ec;
    // "C:" alone names the drive, as in the installation's paths, not the drive's current folder.
    if (path.size() == 2 && path[1] == ':')
      return std::filesystem::is_directory(P(path + "\\"), ec);
    return std::filesystem::is_directory(P(path), ec);
  }
  // True only when the folder is newly made. A folder that already exists and a missing parent
  // both give false.
  bool CreateDir(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::create_directory(P(path), ec);
  }
  // The FileExists check keeps folders and links away from remove, which would delete those as
  // well.
  bool Delete(const std::string& path) override {
    std::error_code ec;
    return FileExists(path) && std::filesystem::remove(P(path), ec);
  }
  // Only the owner-write bit is added. The result is true whenever that succeeds, even if the file
  // was already writable.
  bool ClearAttributes(const std::string& path) override {
    std::error_code ec;
    std::filesystem::permissions(P(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    return !ec;
  }
  // With copy_options::none an existing destination makes copy_file fail, so `replace` false never
  // overwrites.
  bool Copy(const std::string& source, const std::string& destination, bool replace) override {
    std::error_code ec;
    return std::filesystem::copy_file(P(source), P(destination),
                                      replace ? std::filesystem::copy_options::overwrite_existing
                                              : std::filesystem::copy_options::none,
                                      ec);
  }
  // If the open fails, the caller's string is left as it was. Otherwise the string is cleared and
  // filled in 4096-byte chunks until fread returns 0.
  bool ReadFile(const std::string& path, std::string& bytes) override {
    std::FILE* f = Open(path, "rb");
    if (!f) return false;
    bytes.clear();
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return true;
  }
  // "wb" truncates an existing file. The handle is closed even after a short write, and both the
  // full write and the close must succeed.
  bool WriteFile(const std::string& path, const std::string& bytes) override {
    std::FILE* f = Open(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }
  bool RemoveDir(const std::string& path) override {
    std::error_code ec;
    return DirectoryExists(path) && std::filesystem::remove(P(path), ec);
  }
  // Only entry names are collected. An error while opening the folder or stepping to the next
  // entry drops the names gathered so far.
  std::optional<std::vector<std::string>> ListDir(const std::string& path) override {
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(P(path), ec), end; !ec && it != end;
         it.increment(ec))
      names.push_back(engines::PathToUtf8(it->path().filename()));
    if (ec) return std::nullopt;
    return names;
  }
  bool IsReparsePoint(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(P(path), ec));
  }
  bool IsReadOnly(const std::string& path) override {
    std::error_code ec;
    auto st = std::filesystem::status(P(path), ec);
    return !ec &&
           (st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
  }
  // symlink_status is used, so any existing destination refuses the move before rename is tried, a
  // dangling link included.
  bool Move(const std::string& from, const std::string& to) override {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(P(to), ec))) return false;
    std::filesystem::rename(P(from), P(to), ec);
    return !ec;
  }
  // Create needs the file absent and open needs it present. For example, create true on an
  // existing file gives nullptr.
  std::unique_ptr<platform::DurableFile> OpenDurable(const std::string& path,
                                                     bool create) override {
    if (create == FileExists(path)) return nullptr;
    std::FILE* f = Open(path, create ? "w+b" : "r+b");
    if (!f) return nullptr;
    return std::make_unique<Durable>(f);
  }

  bool RemoveLink(const std::string& path) override {
    std::error_code ec;
    return IsReparsePoint(path) && std::filesystem::remove(P(path), ec);
  }
  // Unlike Move, the destination is not checked, so what happens to an existing one is left to
  // std::filesystem::rename.
  bool Rename(const std::string& source, const std::string& destination) override {
    std::error_code ec;
    std::filesystem::rename(P(source), P(destination), ec);
    return !ec;
  }
  std::optional<uint64_t> FileSize(const std::string& path) override {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(P(path), ec);
    if (ec) return std::nullopt;
    return size;
  }
  std::unique_ptr<platform::FolderHold> HoldFolder(const std::string& folder) override {
    return drives_.HoldFolder(folder);
  }

  std::optional<std::string> ReadHead(const std::string& path, size_t count) override {
    std::string bytes;
    if (!ReadFile(path, bytes)) return std::nullopt;
    return bytes.substr(0, count);
  }
  bool ChangeDirectory(const std::string& path) override {
    return drives_.ChangeDirectory(path);
  }
  std::string CurrentDir() override {
    return drives_.CurrentDir();
  }
  platform::DriveType DriveKind(const std::string& root) override {
    return drives_.DriveKind(root);
  }
  std::optional<uint64_t> FreeBytes(const std::string& root) override {
    return drives_.FreeBytes(root);
  }
  bool LastFailureWasAccessDenied() override {
    return false;
  }

 private:
  class Durable : public platform::DurableFile {
   public:
    explicit Durable(std::FILE* f) : f_(f) {}
    ~Durable() override { std::fclose(f_); }
    // Seeking to the start reads the whole file, wherever the last append left the position.
    bool ReadAll(std::string& bytes) override {
      bytes.clear();
      std::fseek(f_, 0, SEEK_SET);
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f_)) > 0;) bytes.append(buf, n);
      return true;
    }
    // C stdio needs a seek between reading and writing on an update stream. The seek also puts
    // each append at the end.
    bool Append(const std::string& bytes) override {
      std::fseek(f_, 0, SEEK_END);
      return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size() && std::fflush(f_) == 0;
    }

   private:
    std::FILE* f_;
  };

  // On Windows the path goes to _wfopen as wide characters. The mode is widened character by
  // character.
  static std::FILE* Open(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(P(path).c_str(), std::wstring(mode, mode + std::strlen(mode)).c_str());
#else
    return std::fopen(P(path).c_str(), mode);
#endif
  }

  platform::FileSystem& drives_;
};

}  // namespace qm::testing
