// The platform services over the wide-character Win32 API, for Setup.exe and Uninst.exe.
#pragma once

#include <windows.h>

#include "platform/services.h"

namespace qm::win32 {

class Win32Registry : public platform::Registry {
 public:
  platform::RegRead ReadString(platform::RegRoot root, const std::string& key,
                               const std::string& name) override;
  bool WriteString(platform::RegRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override;
  bool WriteDword(platform::RegRoot root, const std::string& key, const std::string& name,
                  uint32_t value) override;
  bool DeleteKey(platform::RegRoot root, const std::string& key) override;
  bool KeyExists(platform::RegRoot root, const std::string& key) override;
  platform::RegValue ReadValue(platform::RegRoot root, const std::string& key,
                               const std::string& name) override;
  bool WriteValue(platform::RegRoot root, const std::string& key, const std::string& name,
                  const platform::RegValue& value) override;
  bool DeleteValue(platform::RegRoot root, const std::string& key,
                   const std::string& name) override;
  bool DeleteEmptyKey(platform::RegRoot root, const std::string& key) override;
  std::optional<std::vector<std::string>> SubKeys(platform::RegRoot root,
                                                  const std::string& key) override;
};

class Win32SystemInfo : public platform::SystemInfo {
 public:
  std::string TempDirectory() override;
  std::string WindowsDirectory() override;
  std::string SystemDirectory() override;
  std::optional<std::string> Environment(const std::string& name) override;
};

class Win32FileSystem : public platform::FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDir(const std::string& path) override;
  bool Delete(const std::string& path) override;
  bool ClearAttributes(const std::string& path) override;
  bool Copy(const std::string& source, const std::string& destination, bool replace) override;
  bool ChangeDirectory(const std::string& path) override;
  std::string CurrentDir() override;
  platform::DriveType DriveKind(const std::string& root) override;
  std::optional<uint64_t> FreeBytes(const std::string& root) override;
  std::optional<std::string> ReadHead(const std::string& path, size_t count) override;
  bool IsReadOnly(const std::string& path) override;
  bool LastFailureWasAccessDenied() override { return accessDenied_; }
  bool ReadFile(const std::string& path, std::string& bytes) override;
  bool WriteFile(const std::string& path, const std::string& bytes) override;
  bool RemoveDir(const std::string& path) override;
  std::optional<std::vector<std::string>> ListDir(const std::string& path) override;
  bool IsReparsePoint(const std::string& path) override;
  bool Move(const std::string& from, const std::string& to) override;
  std::unique_ptr<platform::DurableFile> OpenDurable(const std::string& path, bool create) override;
  std::vector<std::string> DeleteFiles(const std::vector<std::string>& paths,
                                       const std::function<void(size_t)>& progress) override;
  bool RemoveLink(const std::string& path) override;
  bool Rename(const std::string& source, const std::string& destination) override;
  std::optional<uint64_t> FileSize(const std::string& path) override;
  std::unique_ptr<platform::FolderHold> HoldFolder(const std::string& folder) override;

 private:
  // Notes why a call failed.
  bool Failed();
  bool accessDenied_ = false;
};

class Win32MessagePump : public platform::MessagePump {
 public:
  void ProcessMessages() override;
};

class Win32Shell : public platform::Shell {
 public:
  explicit Win32Shell(platform::MessagePump& pump) : pump_(pump) {}
  int ExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, platform::ShowMode show, bool wait) override;
  std::unique_ptr<platform::ShellLink> NewShellLink() override;
  void NotifyFolderChanged(const std::string& folder) override;

 private:
  platform::MessagePump& pump_;
};

class Win32Clipboard : public platform::Clipboard {
 public:
  void SetText(const std::string& text) override;
};

// Message boxes owned by `owner`, or by the active window of the thread when it is null.
class Win32Dialogs : public platform::Dialogs {
 public:
  void ShowInformation(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& caption, const std::string& text) override;
  HWND owner = nullptr;
};

// The process-wide set of Win32 services; every member of the result is set.
platform::Services& Win32Services();
Win32Dialogs& Win32DialogService();

// Processes pending messages; a WM_QUIT met on the way is posted again for the main loop.
void PumpPendingMessages();

}  // namespace qm::win32
