// The journal of an installation. Every change an installation makes to files, shortcuts and
// the registry is recorded here, and the record is on the disk, before the change is made. So
// an installation that does not complete can be undone: when it is cancelled, when it fails,
// and when its process ended in the middle (power loss, task manager): the next Setup.exe or
// Uninst.exe finds the journal and undoes it before anything else. An installation that
// completes commits: the files it had set aside are removed, and the journal with them.
//
// The journals of a user live in one folder (JournalFolder), one file each. The process that
// writes a journal holds its file open alone, which tells an installation still running from
// one whose process ended.
//
//   auto j = Journal::Create(files, JournalFolder(system), title, destination, error);
//   j->Write({...});                    before each change (Recorder does this)
//   j->Commit();                        once the installation is complete
//   Remains left = j->Undo(registry);   when it is not
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

namespace qm::journal {

// One change, as the journal records it.
struct Record {
  enum Kind {
    kBegin,     // the installation of `other` (its title) into `path`
    kFolder,    // the folder `path` was made
    kFile,      // the file `path` was made where there was none
    kEntry,     // a file of the package was made at `path`, where there was none
    kAside,     // the file at `path`, there before, was moved to `other`
    kKey,       // the registry key `root`\`key` was made
    kNewValue,  // the value `name` of `root`\`key` was written where there was none
    kOldValue,  // the value `name` of `root`\`key` was written over `value`
    kCommit,    // the installation completed; only its set-aside files remain to be removed
    kUndone,    // everything was put back
  };
  Kind kind = kBegin;
  std::string path, other;
  platform::RegRoot root = platform::RegRoot::CurrentUser;
  std::string key, name;
  platform::RegValue value;
};

// A record of a change to `path` (with `other`, the title or the set-aside name, where its kind
// has one).
inline Record PathRecord(Record::Kind kind, const std::string& path,
                         const std::string& other = {}) {
  Record r;
  r.kind = kind;
  r.path = path;
  r.other = other;
  return r;
}

// A record as one line of a journal file. Each line carries a check of its own, so a line that
// was being written when the process ended is told from a whole one.
std::string EncodeRecord(const Record& record);
// The records of a journal file, up to the first line that is cut short or damaged.
std::vector<Record> DecodeRecords(const std::string& text);

// The folder of the current user's journals: under the local application data folder, or the
// temporary folder when the system names none.
std::string JournalFolder(platform::SystemInfo& system);

// What an undo could not put back; empty when everything is as it was.
using Remains = std::vector<std::string>;
// Told before each step of an undo: what it concerns, the steps done and the steps in all.
using UndoProgress = std::function<void(const std::string& item, size_t done, size_t total)>;

class Journal {
 public:
  // Starts the journal of an installation of `title` into `destination` in `folder` (made when
  // it is missing). nullptr when it cannot be written; `error` then says so.
  static std::unique_ptr<Journal> Create(platform::FileSystem& files, const std::string& folder,
                                         const std::string& title, const std::string& destination,
                                         std::string& error);
  // Opens the journal at `path` when no other process holds it; nullptr otherwise.
  static std::unique_ptr<Journal> Open(platform::FileSystem& files, const std::string& path);

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // Adds records; true once they are on the disk.
  bool Write(const std::vector<Record>& records);

  const std::vector<Record>& records() const { return records_; }
  const std::string& path() const { return path_; }
  std::string title() const;
  std::string destination() const;
  bool committed() const;
  bool undone() const;

  // The installation is complete: the commit is recorded, the set-aside files are removed and
  // the journal too. False (nothing changed) when the commit cannot be recorded.
  bool Commit();
  // Puts back everything the records name, the last change first. The journal is removed when
  // nothing remains; otherwise it stays, for the next start to try again. The file `keep` is
  // left where it is, for the caller to remove (a running uninstaller's own file).
  Remains Undo(platform::Registry& registry, const UndoProgress& progress = {},
               const std::string& keep = {});

 private:
  Journal(platform::FileSystem& files, std::string path, std::unique_ptr<platform::DurableFile> f);
  // True when none is left.
  bool RemoveSetAside();
  void Remove();

  platform::FileSystem& files_;
  std::string path_;
  std::unique_ptr<platform::DurableFile> file_;
  std::vector<Record> records_;
};

// An installation whose process ended before it completed, found by RecoverUnfinished.
struct Recovered {
  std::string title, destination;
  Remains remains;
};

// Undoes every installation whose journal is in `folder` and held by no process; one that had
// committed has its commit finished instead, without a report. `keep` as for Journal::Undo.
std::vector<Recovered> RecoverUnfinished(platform::FileSystem& files, platform::Registry& registry,
                                         const std::string& folder, const std::string& keep = {});

// What the user is told of one.
std::string RecoveryMessage(const Recovered& recovered);

}  // namespace qm::journal
