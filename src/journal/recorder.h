// Makes an installation's changes through its journal. The platform services a recorder hands
// out write a record of every change to files, shortcuts and the registry before passing it
// on; a file that was there is moved aside rather than replaced or deleted, so that it can be
// put back byte for byte. As the entry writer's observer it hears of the package's files.
//
// The package's files are recorded all at once before the first one is written (PlanPackage),
// and the files of the same names that were there are set aside then, so unpacking writes no
// record of its own and any reader, an external library too, writes into free names.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "engines/package.h"
#include "journal/journal.h"
#include "platform/services.h"

namespace qm::journal {

class Recorder : public engines::WriteObserver {
 public:
  // `base` does the changes; it must outlive the recorder, and so must `journal`.
  Recorder(Journal& journal, const platform::Services& base);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // `base` with files, registry and shell that record before they change anything.
  platform::Services Services();

  // Records the folders and files the package's entries will make under `destination` in one
  // go, and moves aside the files of those names that are there. False when the record
  // cannot be written.
  bool PlanPackage(const std::string& destination, const std::vector<engines::EntryInfo>& entries);

  // A record could not be written, so a change was refused: the installation cannot be
  // completed as a whole.
  bool Failed() const;

  // engines::WriteObserver: what the package's readers are about to do.
  bool MakingFolder(const std::filesystem::path& folder) override;
  bool CreatingFile(const std::filesystem::path& target) override;
  bool Replacing(const std::filesystem::path& target) override;

 private:
  class Files;
  class Registry;
  class Shell;
  class Link;
  friend class Files;
  friend class Registry;
  friend class Shell;
  friend class Link;

  struct Aside {
    std::string path, aside;
    bool moved = false;
  };

  // Each of these takes the lock.
  // Before a file is made or replaced: records it (a file there is set aside); false when the
  // change must not go ahead.
  bool BeforeFile(const std::string& path, Record::Kind kind);
  bool BeforeFolder(const std::string& path);
  bool BeforeDelete(const std::string& path);
  bool BeforeValue(platform::RegRoot root, const std::string& key, const std::string& name);
  bool Ours(const std::string& path);

  // With the lock held.
  bool Write(const std::vector<Record>& records);
  bool SetAside(const std::string& path);
  std::string AsideName(const std::string& path);

  Journal& journal_;
  platform::Services base_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Shell> shell_;
  mutable std::mutex mutex_;
  // Files and folders this installation made, by their compared form.
  std::unordered_set<std::string> ours_;
  // Files of the package's names that were there, by the compared form of their path.
  std::map<std::string, Aside> asides_;
  std::unordered_set<std::string> asideNames_;  // names given to set-aside files
  std::set<std::tuple<platform::RegRoot, std::string, std::string>> values_;
  bool failed_ = false;
};

}  // namespace qm::journal
