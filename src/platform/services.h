// What the portable code asks of the operating system: registry, system folders and the
// environment, files, starting programs, shell links, the clipboard, message boxes and the
// message pump. Text is UTF-8 throughout. src/win32/services implements these interfaces;
// tests supply fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::platform {

// An unexpected failure of the platform that ends the operation in progress (a clipboard that
// cannot be opened, a shell object that cannot be created). It travels up to the window
// procedure, which shows it in an error box; ordinary failures are reported by return values.
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// A value of any type, as the registry holds it: its type as the system numbers it (1 a string,
// 4 a DWORD ...) and its bytes. For putting back a value an installation replaced.
struct RegValue {
  enum Status {
    Missing,    // the key or the value is not there
    Present,    // `type` and `data` hold it
    Unreadable  // it is there but cannot be read
  };
  Status status = Missing;
  uint32_t type = 0;
  std::string data;
};

struct RegRead {
  enum Status {
    Ok,         // value holds the string; a value that does not exist reads as empty
    NoKey,      // the key could not be opened
    ReadFailed  // the key opened but the value could not be read as a string
  };
  Status status = NoKey;
  std::string value;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `key` read-only and reads the string value `name` ("" is the default value).
  virtual RegRead ReadString(RegRoot root, const std::string& key, const std::string& name) = 0;
  // Opens `key` for writing, creating it and its missing parents, and writes a string value.
  virtual bool WriteString(RegRoot root, const std::string& key, const std::string& name,
                           const std::string& value) = 0;

  // Registering and removing an uninstall entry.
  // Opens `key` for writing, creating it and its missing parents, and writes a DWORD value.
  virtual bool WriteDword(RegRoot root, const std::string& key, const std::string& name,
                          uint32_t value) = 0;
  // Deletes `key` with its values; a key that still has subkeys is left as it is (false).
  virtual bool DeleteKey(RegRoot root, const std::string& key) = 0;

  // Undoing what an installation wrote.
  virtual bool KeyExists(RegRoot root, const std::string& key) = 0;
  virtual RegValue ReadValue(RegRoot root, const std::string& key, const std::string& name) = 0;
  // Writes a value as ReadValue gave it, creating the key and its missing parents.
  virtual bool WriteValue(RegRoot root, const std::string& key, const std::string& name,
                          const RegValue& value) = 0;
  // True when the value is gone (or was not there).
  virtual bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) = 0;
  // Deletes `key` only when it holds neither values nor subkeys.
  virtual bool DeleteEmptyKey(RegRoot root, const std::string& key) = 0;
  // The names of the subkeys of `key`, for finding the uninstall entries; nothing when the key
  // cannot be opened.
  virtual std::optional<std::vector<std::string>> SubKeys(RegRoot root, const std::string& key) = 0;
};

// Folders the system reports and the process environment.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Each returns "" when the system cannot report the folder. The temporary directory ends in
  // a backslash as the system reports it; the others do not.
  virtual std::string TempDirectory() = 0;
  virtual std::string WindowsDirectory() = 0;
  virtual std::string SystemDirectory() = 0;
  // The value of an environment variable; std::nullopt when it is not defined.
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
};

// What kind of drive a root folder ("C:\\") is on.
enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

// A file one process holds open alone (another process cannot open it meanwhile), whose
// additions are on the disk when Append returns. Closed when it is destroyed, and so also
// when the process ends in whatever way.
class DurableFile {
 public:
  virtual ~DurableFile() = default;
  virtual bool ReadAll(std::string& bytes) = 0;
  // Adds the bytes at the end and flushes them to the disk.
  virtual bool Append(const std::string& bytes) = 0;
};

// A folder held by one installation while it runs (see FileSystem::HoldFolder); released when
// destroyed, or when the process ends however it ends.
class FolderHold {
 public:
  virtual ~FolderHold() = default;
};

// Method names stay clear of the Win32 macros (CreateDirectory, DeleteFile, CopyFile ...).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates one directory whose parent exists.
  virtual bool CreateDir(const std::string& path) = 0;
  virtual bool Delete(const std::string& path) = 0;
  // Clears read-only, hidden, system and the like.
  virtual bool ClearAttributes(const std::string& path) = 0;
  // Copies one file; with `replace` false an existing destination makes the copy fail.
  virtual bool Copy(const std::string& source, const std::string& destination, bool replace) = 0;
  virtual bool ChangeDirectory(const std::string& path) = 0;

  // Drives, the current directory and file contents, for start-up and the installation.
  virtual std::string CurrentDir() = 0;
  virtual DriveType DriveKind(const std::string& root) = 0;
  // Bytes free for the user on the drive of `root`; nothing when they cannot be read.
  virtual std::optional<uint64_t> FreeBytes(const std::string& root) = 0;
  // Up to `count` bytes from the start of a file opened for reading with sharing allowed;
  // nothing when it cannot be opened.
  virtual std::optional<std::string> ReadHead(const std::string& path, size_t count) = 0;
  virtual bool IsReadOnly(const std::string& path) = 0;
  // The last call that failed (CreateDir, Delete, Copy) failed for lack of rights.
  virtual bool LastFailureWasAccessDenied() = 0;

  // Writing the uninstall manifest and removing an installation.
  // Reads a whole file's bytes; false when it cannot be read.
  virtual bool ReadFile(const std::string& path, std::string& bytes) = 0;
  // Creates or replaces a file with exactly these bytes; false when it cannot be written whole.
  virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
  // Removes an empty directory; false when it is missing, not empty or cannot be removed.
  virtual bool RemoveDir(const std::string& path) = 0;
  // The names in a directory (without "." and ".."); std::nullopt when it cannot be listed.
  virtual std::optional<std::vector<std::string>> ListDir(const std::string& path) = 0;
  // True when the path exists and its last part is a symbolic link, a junction or another
  // reparse point, or is otherwise followed to another place (as Wine follows a Unix link).
  virtual bool IsReparsePoint(const std::string& path) = 0;

  // Keeping the journal of an installation, and undoing it.
  // Renames a file within its drive; fails when `to` exists. Its time and attributes go with it.
  virtual bool Move(const std::string& from, const std::string& to) = 0;
  // Opens a file for this process alone: with `create` a new one (failing when the name is
  // taken), otherwise one that exists. nullptr when it cannot, among others because another
  // process holds it.
  virtual std::unique_ptr<DurableFile> OpenDurable(const std::string& path, bool create) = 0;
  // Removes files, a read-only one too; a file that is not there counts as removed. Returns
  // those that are still there. `progress` hears on the calling thread, now and then, how many
  // are done. A file system may remove them on several threads at once.
  virtual std::vector<std::string> DeleteFiles(const std::vector<std::string>& paths,
                                               const std::function<void(size_t)>& progress) {
    std::vector<std::string> left;
    for (size_t i = 0; i < paths.size(); ++i) {
      if (progress) progress(i);
      const std::string& p = paths[i];
      if (Delete(p) || !FileExists(p)) continue;
      ClearAttributes(p);
      if (!Delete(p) && FileExists(p)) left.push_back(p);
    }
    if (progress) progress(paths.size());
    return left;
  }
  // Removes a symbolic link or junction itself, whether it leads to a file or a folder, and
  // never what it leads to; false when `path` is no link or it cannot be removed.
  virtual bool RemoveLink(const std::string& path) = 0;

  // Writing an installation's uninstall support.
  // Renames a file within its drive, replacing an existing file of the new name.
  virtual bool Rename(const std::string& source, const std::string& destination) = 0;
  // The size of a file in bytes; nothing when it cannot be read.
  virtual std::optional<uint64_t> FileSize(const std::string& path) = 0;
  // Holds `folder` (a full path; letter case and a trailing backslash do not matter) for an
  // installation into it, across every process of the machine. nullptr when another
  // installation holds it.
  virtual std::unique_ptr<FolderHold> HoldFolder(const std::string& folder) = 0;
};

enum class ShowMode { Normal, Minimized, Maximized };

// A shell link object, saved as a ".lnk" file.
class ShellLink {
 public:
  virtual ~ShellLink() = default;
  virtual void SetArguments(const std::string& arguments) = 0;
  virtual void SetPath(const std::string& target) = 0;
  virtual void SetWorkingDirectory(const std::string& directory) = 0;
  virtual bool Save(const std::string& linkFile) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Starts a file through the shell (which shows its own message when it cannot). With `wait`,
  // waits for the program to end, processing pending window messages every 100 ms, and returns
  // its exit code; without, returns 0. -1 when the start failed or no exit code was available.
  virtual int ExecuteFile(const std::string& verb, const std::string& file,
                          const std::string& parameters, const std::string& directory,
                          ShowMode show, bool wait) = 0;
  // Creates a shell link object; throws PlatformError when the shell cannot provide one.
  virtual std::unique_ptr<ShellLink> NewShellLink() = 0;
  // Tells the shell that the contents of a folder changed.
  virtual void NotifyFolderChanged(const std::string& folder) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with `text`; throws PlatformError when the clipboard
  // cannot be opened.
  virtual void SetText(const std::string& text) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Modal message boxes with an OK button; they return when the user closes them.
  virtual void ShowInformation(const std::string& caption, const std::string& text) = 0;
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
};

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Dispatches every window message that is pending, then returns.
  virtual void ProcessMessages() = 0;
};

// The set of services one caller works with. Every member must be set.
struct Services {
  Registry* registry = nullptr;
  SystemInfo* system = nullptr;
  FileSystem* files = nullptr;
  Shell* shell = nullptr;
  Clipboard* clipboard = nullptr;
  Dialogs* dialogs = nullptr;
  MessagePump* pump = nullptr;
};

}  // namespace qm::platform
