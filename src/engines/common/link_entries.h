// Link entries of packages (symbolic links, hard links, copies of another entry), made the
// same way by every reader, once the files of a run are in place:
//   LinkEntries links(destination, options.readOnlyFiles);
//   per file written:  links.FileWritten(name);
//   per link entry:    r = links.Add(entry, name);     // refuses one that leads out
//   at the end:        r = links.Finish(events);       // makes them, or leaves them out
//
// A link never points out of the destination: its target, taken from the link's folder (a
// symbolic link) or from the package's root (a hard link, a copy), may climb with ".." only
// at its start and only as far as the destination, and may not be absolute, name a drive, a
// device or a stream. Such a link is refused like an unsafe name. One that stays inside
// becomes a symbolic link where the system lets the user make one, else a copy of its target
// when that is a file of the package; a hard link becomes a hard link to that file, or a
// copy; a copy entry a copy. Otherwise it is left out, with a warning (EntrySkipped).
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engines/package.h"

namespace qm::engines {

// Where a link entry's target is, as a name relative to the destination ("a/b.txt"; empty
// for the destination itself); nothing, with `why`, when it leads out. `name` is the link's
// own name as SanitizeEntryName gives it. `text` gets what a symbolic link to it holds: the
// target from the link's folder, tidied ("../a/b.txt").
std::optional<std::string> LinkTargetInside(const EntryInfo& link, const std::string& name,
                                            std::string* why = nullptr,
                                            std::string* text = nullptr);

// The check of a link entry for tests of a package: a kUnsafeName result when its name or its
// target would be refused.
Result CheckLinkEntry(const EntryInfo& link);

class LinkEntries {
 public:
  // Copies are written like files, keeping or replacing a read-only file in the way.
  LinkEntries(std::filesystem::path destination, ReadOnlyFiles readOnlyFiles)
      : destination_(std::move(destination)), writer_(readOnlyFiles) {}

  // A file of the package is in place under `name` (as SanitizeEntryName gives it).
  void FileWritten(const std::string& name) { files_.insert(name); }
  // Keeps a link entry, named `name` (sanitised), for Finish; kUnsafeName when its target
  // leads out of the destination.
  Result Add(const EntryInfo& link, const std::string& name);
  // Makes the links kept, in the package's order, and reports each as done or left out.
  // Fails only for what would fail a file: a copy that cannot be written, a name in the
  // destination that leads elsewhere.
  Result Finish(ExtractionEvents& events);

 private:
  struct Pending {
    EntryInfo info;
    std::string name;    // the link's own name
    std::string target;  // its target's name
    std::string text;    // what a symbolic link holds: its target from its own folder
  };
  // Makes one link; empty when it is in place, else why it was left out. `failure` gets a
  // failure that ends the run.
  std::string Make(const Pending& link, Result& failure);
  // Makes a link at a name of its own beside `at` with `make`, then puts it in place of
  // whatever file is at `at`. False when `make` failed; `failure` when it cannot be put there.
  template <typename MakeFn>
  bool PutInPlace(const Pending& link, const std::filesystem::path& at, MakeFn make,
                  Result& failure);
  // The link's target, a file of the package, copied to `at`.
  std::string Copy(const Pending& link, const std::filesystem::path& at, Result& failure);
  std::filesystem::path PathOf(const std::string& name) const;
  // Whether none of the folders before the last part of `name` is a link.
  bool OwnFoldersAreNoLinks(const std::string& name) const;

  std::filesystem::path destination_;
  EntryWriter writer_;
  std::set<std::string> files_;  // files of the package in place
  std::set<std::string> made_;   // links made by this run
  std::vector<Pending> pending_;
};

}  // namespace qm::engines
