/*
 * Wraps the file system, registry and shell so that each change first writes a journal record
 * through the Recorder; the wrappers reach the recorder by reference and pass everything else
 * straight to the base services. File writes, copies, moves and link saves go through BeforeFile,
 * new folders through BeforeFolder, deletions of foreign files through BeforeDelete, and registry
 * writes through BeforeValue. The recorder's shared state (ours_, asides_, asideNames_, values_,
 * failed_) is guarded by mutex_ and makes a second change to the same path or value write no
 * second record. PlanPackage is meant to run before unpacking: it records every entry in one write
 * and moves existing files aside, so the later observer calls find those paths already in ours_ or
 * asides_.
 */
#include "journal/recorder.h"

#include <unordered_map>

#include "base/text.h"
#include "engines/common/safe_path.h"

namespace qm::journal {

namespace {

// Paths compared as the file system compares them: "/" and "\" alike, ASCII case ignored.
std::string Key(const std::string& path) {
  // Example: "C:/App/Read.ME" becomes "c:\app\read.me", the form used as key in ours_, asides_ and
  // asideNames_.
  return AsciiLower(ReplaceAll(path, "/", "\\"));
}

// Adds a backslash only when the folder lacks a trailing separator: "C:\App" or "C:\App\" with "a"
// both give "C:\App\a".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

// Works on backslash paths and registry keys alike: "software\a\b" gives "software\a", and
// "software" gives "", which ends BeforeValue's walk up the key.
std::string ParentKey(const std::string& key) {
  size_t slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

}  // namespace

// Files: every change recorded first. Folders and files the installation made are its own to
// change further; a file that was there is set aside instead of being replaced or deleted.
class Recorder::Files : public platform::FileSystem {
 public:
  Files(Recorder& r, platform::FileSystem& base) : r_(r), b_(base) {}

  bool CreateDir(const std::string& path) override {
    // A folder that is already there gets no record, so it never enters ours_, and RemoveDir below
    // refuses it.
    if (b_.DirectoryExists(path)) return b_.CreateDir(path);
    // Short-circuits: when the record cannot be written the folder is not created and false comes
    // back.
    return r_.BeforeFolder(path) && b_.CreateDir(path);
  }
  bool Delete(const std::string& path) override {
    // A file this installation made, or a path with no file, is deleted by the base directly
    // without a record.
    if (r_.Ours(path) || !b_.FileExists(path)) return b_.Delete(path);
    // A file that was there is moved aside instead, so it vanishes from its path as a delete would
    // and can be put back.
    return r_.BeforeDelete(path);
  }
  // Only a file the installation made: one that was there is set aside whole by Delete.
  bool ClearAttributes(const std::string& path) override {
    return r_.Ours(path) && b_.ClearAttributes(path);
  }
  bool Copy(const std::string& source, const std::string& destination, bool replace) override {
    // The base refuses a copy onto an existing file without `replace`, so nothing is recorded for
    // it.
    if (!replace && b_.FileExists(destination)) return b_.Copy(source, destination, false);
    return r_.BeforeFile(destination, Record::kFile) && b_.Copy(source, destination, replace);
  }
  bool WriteFile(const std::string& path, const std::string& bytes) override {
    // BeforeFile sets a foreign file aside first, so the base writes a new file rather than
    // overwriting the old bytes.
    return r_.BeforeFile(path, Record::kFile) && b_.WriteFile(path, bytes);
  }
  bool RemoveDir(const std::string& path) override { return r_.Ours(path) && b_.RemoveDir(path); }
  bool Move(const std::string& from, const std::string& to) override {
    // The source must be one of ours; only then is the destination recorded or cleared, and only
    // then does the base move.
    return r_.Ours(from) && r_.BeforeFile(to, Record::kFile) && b_.Move(from, to);
  }

  bool Rename(const std::string& source, const std::string& destination) override {
    return r_.Ours(source) && r_.BeforeFile(destination, Record::kFile) &&
           b_.Rename(source, destination);
  }
  // Links are removed by the uninstaller, never by an installation.
  bool RemoveLink(const std::string& path) override { return r_.Ours(path) && b_.RemoveLink(path); }

  // The calls from here on go straight to the base with no record.
  bool FileExists(const std::string& path) override { return b_.FileExists(path); }
  std::optional<uint64_t> FileSize(const std::string& path) override { return b_.FileSize(path); }
  std::unique_ptr<platform::FolderHold> HoldFolder(const std::string& folder) override {
    return b_.HoldFolder(folder);
  }
  bool DirectoryExists(const std::string& path) override { return b_.DirectoryExists(path); }
  bool ChangeDirectory(const std::string& path) override { return b_.ChangeDirectory(path); }
  std::string CurrentDir() override { return b_.CurrentDir(); }
  platform::DriveType DriveKind(const std::string& root) override { return b_.DriveKind(root); }
  std::optional<uint64_t> FreeBytes(const std::string& root) override { return b_.FreeBytes(root); }
  std::optional<std::string> ReadHead(const std::string& path, size_t count) override {
    return b_.ReadHead(path, count);
  }
  bool IsReadOnly(const std::string& path) override { return b_.IsReadOnly(path); }
  bool LastFailureWasAccessDenied() override { return b_.LastFailureWasAccessDenied(); }
  bool ReadFile(const std::string& path, std::string& bytes) override {
    return b_.ReadFile(path, bytes);
  }
  std::optional<std::vector<std::string>> ListDir(const std::string& path) override {
    return b_.ListDir(path);
  }
  bool IsReparsePoint(const std::string& path) override { return b_.IsReparsePoint(path); }
  std::unique_ptr<platform::DurableFile> OpenDurable(const std::string& path,
                                                     bool create) override {
    return b_.OpenDurable(path, create);
  }

 private:
  Recorder& r_;
  platform::FileSystem& b_;
};

// The registry: every value written is recorded first with the value it replaces, and the keys
// made for it. Nothing else is changed during an installation.
class Recorder::Registry : public platform::Registry {
 public:
  Registry(Recorder& r, platform::Registry& base) : r_(r), b_(base) {}

  bool WriteString(platform::RegRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override {
    // BeforeValue records the old value and any keys the write will create before the base writes.
    return r_.BeforeValue(root, key, name) && b_.WriteString(root, key, name, value);
  }
  bool WriteDword(platform::RegRoot root, const std::string& key, const std::string& name,
                  uint32_t value) override {
    return r_.BeforeValue(root, key, name) && b_.WriteDword(root, key, name, value);
  }
  bool WriteValue(platform::RegRoot root, const std::string& key, const std::string& name,
                  const platform::RegValue& value) override {
    return r_.BeforeValue(root, key, name) && b_.WriteValue(root, key, name, value);
  }
  // Deletions report failure without touching the base.
  bool DeleteKey(platform::RegRoot, const std::string&) override { return false; }
  bool DeleteValue(platform::RegRoot, const std::string&, const std::string&) override {
    return false;
  }
  bool DeleteEmptyKey(platform::RegRoot, const std::string&) override { return false; }

  platform::RegRead ReadString(platform::RegRoot root, const std::string& key,
                               const std::string& name) override {
    return b_.ReadString(root, key, name);
  }
  bool KeyExists(platform::RegRoot root, const std::string& key) override {
    return b_.KeyExists(root, key);
  }
  std::optional<std::vector<std::string>> SubKeys(platform::RegRoot root,
                                                  const std::string& key) override {
    return b_.SubKeys(root, key);
  }
  platform::RegValue ReadValue(platform::RegRoot root, const std::string& key,
                               const std::string& name) override {
    return b_.ReadValue(root, key, name);
  }

 private:
  Recorder& r_;
  platform::Registry& b_;
};

// A shell link whose file is recorded before it is saved.
class Recorder::Link : public platform::ShellLink {
 public:
  // Owns the base link; setters pass through, and only Save is recorded.
  Link(Recorder& r, std::unique_ptr<platform::ShellLink> base) : r_(r), b_(std::move(base)) {}
  void SetArguments(const std::string& a) override { b_->SetArguments(a); }
  void SetPath(const std::string& t) override { b_->SetPath(t); }
  void SetWorkingDirectory(const std::string& d) override { b_->SetWorkingDirectory(d); }
  bool Save(const std::string& linkFile) override {
    // A .lnk file already there is set aside by BeforeFile before the base saves over its name.
    return r_.BeforeFile(linkFile, Record::kFile) && b_->Save(linkFile);
  }

 private:
  Recorder& r_;
  std::unique_ptr<platform::ShellLink> b_;
};

class Recorder::Shell : public platform::Shell {
 public:
  Shell(Recorder& r, platform::Shell& base) : r_(r), b_(base) {}
  int ExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, platform::ShowMode show, bool wait) override {
    return b_.ExecuteFile(verb, file, parameters, directory, show, wait);
  }
  std::unique_ptr<platform::ShellLink> NewShellLink() override {
    // Each new link is wrapped so its Save is journaled; a PlatformError from the base propagates
    // unchanged.
    return std::make_unique<Link>(r_, b_.NewShellLink());
  }
  void NotifyFolderChanged(const std::string& folder) override { b_.NotifyFolderChanged(folder); }

 private:
  Recorder& r_;
  platform::Shell& b_;
};

// The wrappers keep `*this`, and `base.files`, `base.registry` and `base.shell` are dereferenced
// here, so all three must be set.
Recorder::Recorder(Journal& journal, const platform::Services& base)
    : journal_(journal),
      base_(base),
      files_(std::make_unique<Files>(*this, *base.files)),
      registry_(std::make_unique<Registry>(*this, *base.registry)),
      shell_(std::make_unique<Shell>(*this, *base.shell)) {}

Recorder::~Recorder() = default;

platform::Services Recorder::Services() {
  // The system info, clipboard, dialogs and pump stay the base ones; the three replaced pointers
  // live as long as the recorder.
  platform::Services s = base_;
  s.files = files_.get();
  s.registry = registry_.get();
  s.shell = shell_.get();
  return s;
}

bool Recorder::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

// Called with the lock held; failed_ stays set once any write fails, and nothing here clears it.
bool Recorder::Write(const std::vector<Record>& records) {
  if (journal_.Write(records)) return true;
  failed_ = true;
  return false;
}

std::string Recorder::AsideName(const std::string& path) {
  platform::FileSystem& files = *base_.files;
  for (int n = 1;; ++n) {
    // Tries "x.qmold", then "x.qmold2", "x.qmold3" and so on; with "a.dll.qmold" on disk, "a.dll"
    // gets "a.dll.qmold2".
    std::string aside = path + ".qmold" + (n > 1 ? std::to_string(n) : std::string());
    const std::string key = Key(aside);
    if (!ours_.count(key) && !asideNames_.count(key) && !files.FileExists(aside) &&
        !files.DirectoryExists(aside)) {
      // Reserving the name matters in PlanPackage, where several names are chosen before any file
      // is moved and FileExists alone would hand out one name twice.
      asideNames_.insert(key);
      return aside;
    }
  }
}

bool Recorder::SetAside(const std::string& path) {
  const std::string aside = AsideName(path);
  // The record goes in before the move, so the journal knows where the old file went even if the
  // process stops between the two steps; a failed move still leaves the record.
  if (!Write({PathRecord(Record::kAside, path, aside)})) return false;
  return base_.files->Move(path, aside);
}

bool Recorder::Ours(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ours_.count(Key(path)) != 0;
}

bool Recorder::BeforeFile(const std::string& path, Record::Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = Key(path);
  // Already made by this installation: no second record, and later writes overwrite our own file.
  if (ours_.count(key)) return true;
  auto aside = asides_.find(key);
  // A path planned by PlanPackage already has its kAside record; it goes ahead only when the old
  // file is gone.
  if (aside != asides_.end()) {
    // A file of the package's whose old file could not be moved before: once more now.
    if (!aside->second.moved && base_.files->FileExists(path))
      aside->second.moved = base_.files->Move(path, aside->second.aside);
    return aside->second.moved || !base_.files->FileExists(path);
  }
  // A foreign file is set aside under a kAside record; otherwise a record of `kind` is written,
  // kFile from the wrappers and kEntry from the observer.
  if (base_.files->FileExists(path)) {
    if (!SetAside(path)) return false;
  } else if (!Write({PathRecord(kind, path)})) {
    return false;
  }
  // Marked as ours only after its record is written, so a failed write is retried by the next
  // call.
  ours_.insert(key);
  return true;
}

bool Recorder::BeforeFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = Key(path);
  // One kFolder record per compared path; unlike CreateDir, this does not check whether the folder
  // exists.
  if (ours_.count(key)) return true;
  if (!Write({PathRecord(Record::kFolder, path)})) return false;
  ours_.insert(key);
  return true;
}

bool Recorder::BeforeDelete(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each call sets the file aside anew, and the path is not added to ours_.
  return SetAside(path);
}

bool Recorder::BeforeValue(platform::RegRoot root, const std::string& key,
                           const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Key and name are compared without ASCII case, so "Software\A" and "SOFTWARE\a" share one
  // record.
  auto id = std::make_tuple(root, AsciiLower(key), AsciiLower(name));
  if (values_.count(id)) return true;
  platform::Registry& registry = *base_.registry;
  const platform::RegValue old = registry.ReadValue(root, key, name);
  // A value that cannot be read could not be put back.
  if (old.status == platform::RegValue::Unreadable) return false;
  std::vector<Record> records;
  // Walks up to the first existing key and puts each missing key first: with only "Software"
  // there, "Software\A\B" gives records for "Software\A", then "Software\A\B", then the value.
  for (std::string k = key; !k.empty() && !registry.KeyExists(root, k); k = ParentKey(k)) {
    Record r;
    r.kind = Record::kKey;
    r.root = root;
    r.key = k;
    records.insert(records.begin(), r);
  }
  Record value;
  // A value that was there is kept byte for byte as kOldValue; a missing one is recorded as
  // kNewValue.
  value.kind = old.status == platform::RegValue::Present ? Record::kOldValue : Record::kNewValue;
  value.root = root;
  value.key = key;
  value.name = name;
  value.value = old;
  records.push_back(value);
  // Keys and value go in one Write, so they are recorded together or not at all.
  if (!Write(records)) return false;
  values_.insert(id);
  return true;
}

bool Recorder::PlanPackage(const std::string& destination,
                           const std::vector<engines::EntryInfo>& entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  platform::FileSystem& files = *base_.files;
  std::vector<Record> records;
  // Whether each folder on the way was there: a folder inside a new one is new too.
  std::unordered_map<std::string, bool> there;
  // Caches per folder key whether it existed before; the destination seeds the walk.
  there[Key(destination)] = files.DirectoryExists(destination);
  std::map<std::string, Aside> asides;
  for (const engines::EntryInfo& e : entries) {
    std::optional<std::string> rel = engines::SanitizeEntryName(e.name);
    if (!rel) continue;  // the reader refuses it
    std::string path = destination;
    bool parentThere = there[Key(destination)];
    // Splits the sanitized name on '/': "bin/x/a.dll" gives {"bin", "x", "a.dll"}.
    const std::vector<std::string> parts = [&] {
      std::vector<std::string> out;
      size_t start = 0;
      for (size_t slash; (slash = rel->find('/', start)) != std::string::npos; start = slash + 1)
        out.push_back(rel->substr(start, slash - start));
      out.push_back(rel->substr(start));
      return out;
    }();
    // A directory entry makes all its parts folders; a file entry makes all but the last.
    const size_t folders = e.isDirectory ? parts.size() : parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
      path = Join(path, parts[i]);
      const std::string key = Key(path);
      auto known = there.find(key);
      if (known == there.end()) {
        // Inside a folder that was not there nothing can exist, so the disk is asked only when the
        // parent existed.
        const bool exists = parentThere && files.DirectoryExists(path);
        known = there.emplace(key, exists).first;
        // The cache makes each new folder one record, however many entries lie under it.
        if (!exists && !ours_.count(key)) {
          records.push_back(PathRecord(Record::kFolder, path));
          ours_.insert(key);
        }
      }
      parentThere = known->second;
    }
    if (e.isDirectory) continue;
    const std::string target = Join(path, parts.back());
    const std::string key = Key(target);
    // Skips targets already ours, planned earlier in this call, or planned by an earlier call.
    if (ours_.count(key) || asides.count(key) || asides_.count(key)) continue;
    if (parentThere && files.FileExists(target)) {
      // The aside name is reserved now through asideNames_, though the file moves only after the
      // records are written.
      Aside a{target, AsideName(target)};
      asides[key] = a;
      records.push_back(PathRecord(Record::kAside, target, a.aside));
    } else if (!(parentThere && files.DirectoryExists(target))) {
      records.push_back(PathRecord(Record::kEntry, target));
      ours_.insert(key);
    }
  }
  // All records go in one write; when it fails, no file has been moved.
  if (!Write(records)) return false;
  // Files in the way go aside now, before any reader writes.
  for (auto& [key, a] : asides) {
    // A move that fails is kept with moved false, and BeforeFile tries it again when the file is
    // replaced.
    a.moved = files.Move(a.path, a.aside);
    asides_[key] = a;
  }
  return true;
}

bool Recorder::MakingFolder(const std::filesystem::path& folder) {
  return BeforeFolder(engines::PathToUtf8(folder));
}

bool Recorder::CreatingFile(const std::filesystem::path& target) {
  const std::string path = engines::PathToUtf8(target);
  if (Ours(path)) return true;
  // A file there is dealt with when it is replaced.
  if (base_.files->FileExists(path)) return true;
  return BeforeFile(path, Record::kEntry);
}

bool Recorder::Replacing(const std::filesystem::path& target) {
  // Records the target as kEntry, or sets aside a file that was there, before the reader replaces
  // it.
  return BeforeFile(engines::PathToUtf8(target), Record::kEntry);
}

}  // namespace qm::journal
