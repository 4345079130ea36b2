// An in-memory platform for the portable tests (scripts, session, installation, uninstaller):
// registry, folders, environment, files, shell, links, clipboard, message boxes and pump, each
// recording what it was asked to do. Every call that changes files or the registry is counted,
// and any one of them can be made to fail, or to end the process (SimulatedCrash) so that no
// later change reaches the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "platform/services.h"

namespace qm::testing {

// Thrown by the change at which the fake's process "ends": whatever the code does after it
// reaches neither the files nor the registry. Not a std::exception, so nothing catches it.
struct SimulatedCrash {};

class FakePlatform : public platform::Registry,
                     public platform::SystemInfo,
                     public platform::FileSystem,
                     public platform::Shell,
                     public platform::Clipboard,
                     public platform::Dialogs,
                     public platform::MessagePump {
 public:
  using RegRoot = platform::RegRoot;

  // --- registry: keys and value names are case-insensitive; a value "<binary>" is not a string
  void SetValue(RegRoot root, const std::string& key, const std::string& name,
                const std::string& value) {
    AddKey(root, key);
    keys[{root, AsciiLower(key)}][AsciiLower(name)] = value;
  }
  void AddKey(RegRoot root, const std::string& key) {
    keys[{root, AsciiLower(key)}];
    spelling.emplace(std::make_pair(root, AsciiLower(key)), key);
  }
  platform::RegRead ReadString(RegRoot root, const std::string& key,
                               const std::string& name) override {
    reads.push_back(std::make_tuple(root, key, name));
    auto k = keys.find({root, AsciiLower(key)});
    if (k == keys.end()) return {platform::RegRead::NoKey, {}};
    auto v = k->second.find(AsciiLower(name));
    if (v == k->second.end()) return {platform::RegRead::Ok, {}};
    if (v->second == "<binary>") return {platform::RegRead::ReadFailed, {}};
    return {platform::RegRead::Ok, v->second};
  }
  bool WriteString(RegRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override {
    if (!Change()) return false;
    if (failRegistryWrites || unwritableRoots.count(root)) return false;
    SetValue(root, key, name, value);
    writes.push_back(std::make_tuple(root, key, name, value));
    return true;
  }
  // A DWORD reads back as a value that is not a string; `writes` records it as "dword:N".
  bool WriteDword(RegRoot root, const std::string& key, const std::string& name,
                  uint32_t value) override {
    if (!Change()) return false;
    if (failRegistryWrites || unwritableRoots.count(root)) return false;
    SetValue(root, key, name, "<binary>");
    writes.push_back(std::make_tuple(root, key, name, "dword:" + std::to_string(value)));
    return true;
  }
  bool DeleteKey(RegRoot root, const std::string& key) override {
    if (!Change()) return false;
    const std::string lower = AsciiLower(key);
    for (const auto& [k, values] : keys)
      if (k.first == root && StartsWith(k.second, lower + "\\")) return false;
    if (!keys.erase({root, lower})) return false;
    spelling.erase({root, lower});
    deletedKeys.push_back(std::make_pair(root, key));
    return true;
  }
  bool KeyExists(RegRoot root, const std::string& key) override {
    return keys.count({root, AsciiLower(key)}) != 0;
  }
  // A string value reads as type 1 (a string), "<binary>" as type 4 (a DWORD).
  platform::RegValue ReadValue(RegRoot root, const std::string& key,
                               const std::string& name) override {
    platform::RegValue out;
    auto k = keys.find({root, AsciiLower(key)});
    if (k == keys.end()) return out;
    auto v = k->second.find(AsciiLower(name));
    if (v == k->second.end()) return out;
    out.status = platform::RegValue::Present;
    out.type = v->second == "<binary>" ? 4 : 1;
    out.data = v->second;
    return out;
  }
  bool WriteValue(RegRoot root, const std::string& key, const std::string& name,
                  const platform::RegValue& value) override {
    if (!Change()) return false;
    if (failRegistryWrites || unwritableRoots.count(root)) return false;
    SetValue(root, key, name, value.data);
    return true;
  }
  bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) override {
    if (!Change()) return false;
    auto k = keys.find({root, AsciiLower(key)});
    if (k != keys.end()) k->second.erase(AsciiLower(name));
    return true;
  }
  bool DeleteEmptyKey(RegRoot root, const std::string& key) override {
    if (!Change()) return false;
    const std::string lower = AsciiLower(key);
    auto k = keys.find({root, lower});
    if (k == keys.end() || !k->second.empty()) return false;
    for (const auto& [other, values] : keys)
      if (other.first == root && StartsWith(other.second, lower + "\\")) return false;
    keys.erase(k);
    return true;
  }
  std::optional<std::vector<std::string>> SubKeys(RegRoot root, const std::string& key) override {
    const std::string prefix = AsciiLower(key) + "\\";
    if (!keys.count({root, AsciiLower(key)})) {
      bool any = false;
      for (const auto& k : keys) any |= k.first.first == root && StartsWith(k.first.second, prefix);
      if (!any) return std::nullopt;
    }
    // The names as they were first written, each once.
    std::map<std::string, std::string> names;
    for (const auto& k : keys) {
      if (k.first.first != root || !StartsWith(k.first.second, prefix)) continue;
      const std::string rest = k.first.second.substr(prefix.size());
      const std::string name = rest.substr(0, rest.find('\\'));
      const std::string& spelled = spelling.at(k.first);
      names.emplace(name, spelled.substr(spelled.size() - rest.size(), name.size()));
    }
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(n.second);
    return out;
  }

  // --- folders and environment
  std::string TempDirectory() override { return tempDir; }
  std::string WindowsDirectory() override { return windowsDir; }
  std::string SystemDirectory() override { return systemDir; }
  std::optional<std::string> Environment(const std::string& name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }

  // --- files: exact path strings; a directory can be created only inside an existing one
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool DirectoryExists(const std::string& path) override { return dirs.count(path) != 0; }
  bool CreateDir(const std::string& path) override {
    if (!Change()) return false;
    size_t slash = path.rfind('\\');
    if (path.empty() || slash == std::string::npos || !dirs.count(path.substr(0, slash)))
      return false;
    created.push_back(path);
    dirs.insert(path);
    return true;
  }
  bool Delete(const std::string& path) override {
    if (!Change()) return false;
    if (!files.count(path) || readOnly.count(path) || failDelete.count(path)) return false;
    if (!files.count(path) || readOnly.count(path) || locked.count(path)) return false;
    files.erase(path);
    return true;
  }
  bool ClearAttributes(const std::string& path) override {
    if (!Change()) return false;
    readOnly.erase(path);
    return files.count(path) != 0;
  }
  bool Copy(const std::string& source, const std::string& destination, bool replace) override {
    if (!Change()) return false;
    if (!files.count(source) || (!replace && files.count(destination)) ||
        unwritable.count(destination))
      return false;
    files[destination] = files[source];
    return true;
  }
  bool ChangeDirectory(const std::string& path) override {
    currentDir = path;
    return true;
  }
  std::string CurrentDir() override { return currentDir; }
  platform::DriveType DriveKind(const std::string& root) override {
    auto it = driveKinds.find(root);
    return it == driveKinds.end() ? platform::DriveType::Fixed : it->second;
  }
  std::optional<uint64_t> FreeBytes(const std::string& root) override {
    auto it = freeBytes.find(root);
    if (it == freeBytes.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> ReadHead(const std::string& path, size_t count) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.substr(0, count);
  }
  bool IsReadOnly(const std::string& path) override { return readOnly.count(path) != 0; }
  bool LastFailureWasAccessDenied() override { return accessDenied; }
  bool ReadFile(const std::string& path, std::string& bytes) override {
    auto it = files.find(path);
    if (it == files.end()) return false;
    bytes = it->second;
    return true;
  }
  bool WriteFile(const std::string& path, const std::string& bytes) override {
    if (!Change()) return false;
    size_t slash = path.rfind('\\');
    if (unwritable.count(path) || slash == std::string::npos || !dirs.count(path.substr(0, slash)))
      return false;
    files[path] = bytes;
    return true;
  }
  // Only an empty directory goes; files and directories below it are found by their paths.
  bool RemoveDir(const std::string& path) override {
    if (!Change()) return false;
    if (!dirs.count(path) || !ListDir(path)->empty()) return false;
    dirs.erase(path);
    return true;
  }
  std::optional<std::vector<std::string>> ListDir(const std::string& path) override {
    if (!dirs.count(path)) return std::nullopt;
    std::set<std::string> names;
    const std::string prefix = path + "\\";
    auto add = [&](const std::string& p) {
      if (StartsWith(p, prefix) && p.find('\\', prefix.size()) == std::string::npos)
        names.insert(p.substr(prefix.size()));
    };
    for (const auto& f : files) add(f.first);
    for (const auto& d : dirs) add(d);
    return std::vector<std::string>(names.begin(), names.end());
  }
  bool IsReparsePoint(const std::string& path) override { return reparsePoints.count(path) != 0; }
  // A file keeps its contents and its read-only mark.
  bool Move(const std::string& from, const std::string& to) override {
    if (!Change()) return false;
    size_t slash = to.rfind('\\');
    if (!files.count(from) || files.count(to) || dirs.count(to) || locked.count(from) ||
        slash == std::string::npos || !dirs.count(to.substr(0, slash)))
      return false;
    files[to] = files[from];
    files.erase(from);
    if (readOnly.erase(from)) readOnly.insert(to);
    return true;
  }
  class Durable : public platform::DurableFile {
   public:
    Durable(FakePlatform& p, std::string path) : p_(p), path_(std::move(path)) {}
    ~Durable() override { p_.heldOpen.erase(path_); }
    bool ReadAll(std::string& bytes) override {
      bytes = p_.files[path_];
      return true;
    }
    bool Append(const std::string& bytes) override {
      if (!p_.Change()) return false;
      p_.files[path_] += bytes;
      p_.appended.push_back(std::make_pair(p_.changes, bytes));
      return true;
    }

   private:
    FakePlatform& p_;
    std::string path_;
  };
  std::unique_ptr<platform::DurableFile> OpenDurable(const std::string& path,
                                                     bool create) override {
    if (heldOpen.count(path)) return nullptr;
    if (create) {
      size_t slash = path.rfind('\\');
      if (files.count(path) || slash == std::string::npos || !dirs.count(path.substr(0, slash)))
        return nullptr;
      if (!Change()) return nullptr;
      files[path];
    } else if (!files.count(path)) {
      return nullptr;
    }
    heldOpen.insert(path);
    return std::make_unique<Durable>(*this, path);
  }
  // A link is a path in `reparsePoints` (and in `files` or `dirs` as what it looks like); what
  // it leads to lies at another path, which removing the link leaves alone.
  bool RemoveLink(const std::string& path) override {
    if (!reparsePoints.erase(path)) return false;
    files.erase(path);
    dirs.erase(path);
    removedLinks.push_back(path);
    return true;
  }
  bool Rename(const std::string& source, const std::string& destination) override {
    if (!files.count(source) || unwritable.count(destination) || locked.count(destination))
      return false;
    if (!Change()) return false;
    files[destination] = files[source];
    files.erase(source);
    readOnly.erase(destination);
    if (readOnly.erase(source)) readOnly.insert(destination);
    return true;
  }
  std::optional<uint64_t> FileSize(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.size();
  }
  class Hold : public platform::FolderHold {
   public:
    Hold(FakePlatform& p, std::string folder) : p_(p), folder_(std::move(folder)) {}
    ~Hold() override { p_.heldFolders.erase(folder_); }

   private:
    FakePlatform& p_;
    std::string folder_;
  };
  // Another installation holds the folders in `heldFolders` (lower case, no trailing backslash).
  std::unique_ptr<platform::FolderHold> HoldFolder(const std::string& folder) override {
    std::string key = AsciiLower(folder);
    while (key.size() > 3 && key.back() == '\\') key.pop_back();
    if (!heldFolders.insert(key).second) return nullptr;
    return std::make_unique<Hold>(*this, key);
  }

  // --- shell
  struct Launch {
    std::string verb, file, parameters, directory;
    platform::ShowMode show;
    bool wait;
  };
  int ExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, platform::ShowMode show, bool wait) override {
    launches.push_back({verb, file, parameters, directory, show, wait});
    if (onLaunch) onLaunch(launches.back());
    return wait ? exitCode : 0;
  }
  struct SavedLink {
    std::string file, path, workingDir, arguments;
  };
  class Link : public platform::ShellLink {
   public:
    explicit Link(FakePlatform& p) : p_(p) {}
    void SetArguments(const std::string& a) override { link_.arguments = a; }
    void SetPath(const std::string& t) override { link_.path = t; }
    void SetWorkingDirectory(const std::string& d) override { link_.workingDir = d; }
    bool Save(const std::string& file) override {
      if (!p_.Change()) return false;
      link_.file = file;
      p_.links.push_back(link_);
      p_.files[file] = "lnk";
      return true;
    }

   private:
    FakePlatform& p_;
    SavedLink link_;
  };
  std::unique_ptr<platform::ShellLink> NewShellLink() override {
    if (failShellLinkObject) throw platform::PlatformError("no shell link object");
    return std::make_unique<Link>(*this);
  }
  void NotifyFolderChanged(const std::string& folder) override { notified.push_back(folder); }

  // --- clipboard, dialogs, pump
  void SetText(const std::string& text) override {
    if (failClipboard) throw platform::PlatformError("Cannot open clipboard");
    clipboard = text;
  }
  void ShowInformation(const std::string& caption, const std::string& text) override {
    boxes.push_back(caption + "|" + text);
    if (onBox) onBox();
  }
  void ShowError(const std::string& caption, const std::string& text) override {
    boxes.push_back("error:" + caption + "|" + text);
    if (onBox) onBox();
  }
  void ProcessMessages() override { ++pumped; }

  platform::Services services() {
    return platform::Services{this, this, this, this, this, this, this};
  }

  // Counts a change; false when it is the one that fails, or comes after the crash. The change
  // numbered `failAt` fails, or with `crashAtFailure` throws SimulatedCrash.
  bool Change() {
    if (crashed) return false;
    if (++changes != failAt) return true;
    if (crashAtFailure) {
      crashed = true;
      throw SimulatedCrash{};
    }
    return false;
  }
  int changes = 0;
  int failAt = 0;  // 0: none fails
  bool crashAtFailure = false;
  bool crashed = false;
  std::set<std::string> heldOpen;  // durable files open now
  // Every append to a durable file (each flushed to the disk): the change it was, its bytes.
  std::vector<std::pair<int, std::string>> appended;

  std::map<std::pair<RegRoot, std::string>, std::map<std::string, std::string>> keys;
  std::map<std::pair<RegRoot, std::string>, std::string> spelling;  // keys as first written
  std::vector<std::tuple<RegRoot, std::string, std::string>> reads;
  std::vector<std::tuple<RegRoot, std::string, std::string, std::string>> writes;
  bool failRegistryWrites = false;
  std::set<RegRoot> unwritableRoots;
  std::vector<std::pair<RegRoot, std::string>> deletedKeys;
  std::string tempDir, windowsDir, systemDir;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;  // path -> contents
  std::set<std::string> dirs, readOnly;
  std::set<std::string> failDelete;  // files that cannot be deleted (in use)
  // unwritable: neither written nor copied to; locked: in use, cannot be deleted
  std::set<std::string> unwritable, reparsePoints, locked;
  std::vector<std::string> created;
  std::string currentDir;
  bool accessDenied = false;                              // what LastFailureWasAccessDenied reports
  std::map<std::string, platform::DriveType> driveKinds;  // root -> kind; Fixed when absent
  std::map<std::string, uint64_t> freeBytes;  // root -> free bytes; unreadable when absent
  std::vector<Launch> launches;
  std::function<void(const Launch&)> onLaunch;  // what the started program does
  int exitCode = 0;
  std::vector<std::string> removedLinks;
  std::set<std::string> heldFolders;
  std::vector<SavedLink> links;
  bool failShellLinkObject = false;
  std::vector<std::string> notified;
  std::string clipboard;
  bool failClipboard = false;
  std::vector<std::string> boxes;
  std::function<void()> onBox;  // runs while a box is up
  int pumped = 0;
};

}  // namespace qm::testing
