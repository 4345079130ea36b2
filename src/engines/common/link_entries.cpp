/*
 * Collects link entries while the package's files are written, then makes them in one pass.
 * Resolve turns a link's target into a name under the destination, plus the tidied text a symbolic
 * link holds; it refuses any target that leaves the destination. Add stores each entry with that
 * result. Finish first removes old links at the links' places, then calls Make for each entry in
 * package order. Make chooses a symbolic link, a hard link or a copy; PutInPlace builds the link
 * under a temporary name and renames it over whatever was there. files_ and made_ grow as links
 * are made, so a later entry may lead to or through an earlier one.
 */
#include "engines/common/link_entries.h"

#include <atomic>
#include <fstream>

#include "engines/common/file_links.h"
#include "engines/common/package_support.h"
#include "engines/common/safe_path.h"

namespace qm::engines {

namespace fs = std::filesystem;

namespace {

// Splits on '/' and keeps empty parts. For example, "a//b" gives a, "", b; "a/" ends with an empty
// part; "" gives one empty part.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A leading empty part leaves no separator behind, so {"", "b"} joins to "b".
std::string Join(const std::vector<std::string>& parts, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

struct Resolved {
  std::string name;  // from the destination
  std::string text;  // from the link's folder, with its leading ".." kept
};

// Walks the target's parts. Empty and "." parts are skipped. Each leading ".." pops one folder of
// the link's own folder, which stays empty for hard links and copies because they start at the
// root. Every other part must pass SanitizeEntryName. Example: link "x/y/l" to "../a//b.txt"
// starts with folder {x, y}, pops to {x}, and gives name "x/a/b.txt" and text "../a/b.txt".
std::optional<Resolved> Resolve(const EntryInfo& link, const std::string& name, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<Resolved> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Backslashes become '/' first, so "\\share" or "..\\x" meets the same checks as its '/' form.
  const std::string target = WithSlashes(link.linkTarget);
  if (target.empty()) return fail("no target");
  if (target[0] == '/') return fail("absolute path");
  if (target.size() >= 2 && target[1] == ':') return fail("drive letter in name");
  // A symbolic link's target starts from the link's folder; the others name an entry.
  std::vector<std::string> folder;
  if (link.link == LinkKind::kSymbolic) {
    folder = Split(name);
    // The last part is the link's own name; what remains is its folder.
    folder.pop_back();
  }
  std::vector<std::string> names;
  size_t ups = 0;
  for (const std::string& part : Split(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only at the start: after a name, ".." would climb out of whatever that name is (a
      // link among them), which the text cannot tell.
      if (!names.empty()) return fail("\"..\" after a name");
      // A ".." with no folder left would climb above the destination.
      if (folder.empty()) return fail("leads out of the folder");
      folder.pop_back();
      ++ups;
      continue;
    }
    std::string refused;
    if (!SanitizeEntryName(part, &refused)) return fail(refused);
    names.push_back(part);
  }
  Resolved r;
  for (size_t i = 0; i < ups; ++i) r.text += r.text.empty() ? ".." : "/..";
  const std::string rest = Join(names);
  if (!rest.empty()) r.text += (r.text.empty() ? "" : "/") + rest;
  // A target that reduces to nothing, such as "./", points at the link's own folder.
  if (r.text.empty()) r.text = ".";
  folder.insert(folder.end(), names.begin(), names.end());
  r.name = Join(folder);
  return r;
}

std::string Refusal(const EntryInfo& link, const std::string& why) {
  return "link to " + PrintableName(link.linkTarget) + ": " + why;
}

}  // namespace

std::optional<std::string> LinkTargetInside(const EntryInfo& link, const std::string& name,
                                            std::string* why, std::string* text) {
  std::optional<Resolved> r = Resolve(link, name, why);
  if (!r) return std::nullopt;
  if (text) *text = r->text;
  return r->name;
}

// Runs the same checks as Add without needing a LinkEntries object: the name first, then the
// target against the sanitised name.
Result CheckLinkEntry(const EntryInfo& link) {
  std::string why;
  std::optional<std::string> name = SanitizeEntryName(link.name, &why);
  if (!name) return Failed(Failure::kUnsafeName, link.name, why);
  // A target that is not known cannot lead anywhere: such a link is left out.
  if (link.linkTarget.empty()) return {};
  if (!Resolve(link, *name, &why))
    return Failed(Failure::kUnsafeName, link.name, Refusal(link, why));
  return {};
}

// Resolving here refuses a link that leads out as soon as it is added. An entry with an empty
// target is still kept, with empty target and text, so Make reports it as skipped.
Result LinkEntries::Add(const EntryInfo& link, const std::string& name) {
  Pending p{link, name, {}, {}};
  if (!link.linkTarget.empty()) {
    std::string why;
    std::optional<Resolved> r = Resolve(link, name, &why);
    if (!r) return Failed(Failure::kUnsafeName, link.name, Refusal(link, why));
    p.target = r->name;
    p.text = r->text;
  }
  pending_.push_back(std::move(p));
  return {};
}

Result LinkEntries::Finish(ExtractionEvents& events) {
  std::vector<Pending> links;
  // Swapping empties pending_, so calling Finish again makes nothing a second time.
  links.swap(pending_);
  // Links in the places of the package's links (an earlier installation's, or any other) go
  // first: a link may lead through another one of the package that comes later, and must not
  // lead through whatever was there before.
  for (const Pending& link : links) {
    // Links whose own folders include a link are left alone here; Make refuses them in the next
    // loop.
    if (!OwnFoldersAreNoLinks(link.name)) continue;
    const fs::path at = PathOf(link.name);
    if (IsLink(at)) RemoveLink(at);
  }
  for (const Pending& link : links) {
    Result failure;
    const std::string skipped = Make(link, failure);
    if (!failure.ok()) return failure;
    if (skipped.empty()) {
      events.EntryDone(link.info);
    } else {
      events.EntrySkipped(link.info, skipped);
    }
  }
  return {};
}

// Tests each folder from the destination down but not the last part, which is the entry itself.
// For "a/b/c" it tests destination/a, then destination/a/b.
bool LinkEntries::OwnFoldersAreNoLinks(const std::string& name) const {
  const std::vector<std::string> parts = Split(name);
  fs::path at = destination_;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= PathFromUtf8(parts[i]);
    if (IsLink(at)) return false;
  }
  return true;
}

// An empty name, such as a target that is the destination itself, gives the destination path.
fs::path LinkEntries::PathOf(const std::string& name) const {
  fs::path p = destination_;
  if (name.empty()) return p;
  for (const std::string& part : Split(name)) p /= PathFromUtf8(part);
  return p;
}

// Returning a non-empty string skips the entry. Setting failure and returning empty stops Finish.
// The checks run in order: unknown target, the link's own folders, then each step of the target.
// Only after that is the parent folder created and an old link at the place replaced.
std::string LinkEntries::Make(const Pending& link, Result& failure) {
  const EntryInfo& info = link.info;
  if (info.linkTarget.empty()) return "its target is not known";
  // Where it goes: under folders of the destination, none of them a link.
  if (!OwnFoldersAreNoLinks(link.name)) {
    failure = Failed(Failure::kUnsafeName, info.name, "a folder of the name is a link");
    return {};
  }
  const fs::path at = PathOf(link.name);
  // Its target must not pass through a link that was in the folder before: only the links
  // this run made are known to stay inside.
  fs::path through = destination_;
  std::string throughName;
  // For target "a/b/c", the prefixes a, a/b and a/b/c are tested. The last one is included, so the
  // target itself may not be an old link either.
  for (const std::string& part :
       link.target.empty() ? std::vector<std::string>{} : Split(link.target)) {
    through /= PathFromUtf8(part);
    throughName += (throughName.empty() ? "" : "/") + part;
    if (IsLink(through) && !made_.count(throughName)) {
      failure = Failed(Failure::kUnsafeName, info.name,
                       Refusal(info, "passes through a link that leads elsewhere"));
      return {};
    }
  }
  std::error_code ec;
  fs::create_directories(at.parent_path(), ec);
  if (!fs::is_directory(at.parent_path(), ec)) {
    failure = Failed(Failure::kWrite, info.name, "cannot create the folder for the link",
                     WriteFailure::kFolder);
    return {};
  }
  // A link there before (an earlier installation's) goes; a folder stays.
  if (IsLink(at)) {
    RemoveLink(at);
  } else if (fs::is_directory(fs::symlink_status(at, ec))) {
    return "a folder of that name is in the way";
  }

  // files_ holds the package's files and any hard links and copies made earlier, so a hard link or
  // copy can name one made before it.
  const bool isFile = files_.count(link.target) != 0;
  const fs::path target = PathOf(link.target);
  switch (info.link) {
    case LinkKind::kSymbolic: {
      // The entry's own flag wins. Otherwise, what exists at the target now decides; a missing
      // target is treated as a file.
      const bool toFolder = info.linkToFolder || fs::is_directory(target, ec);
      std::string why;
      auto symbolic = [&](const fs::path& p) {
        return MakeSymbolicLink(p, link.text, toFolder, &why);
      };
      // PutInPlace returns true both when the link is placed and when placing it failed, so
      // `failure` decides whether it counts as made.
      if (PutInPlace(link, at, symbolic, failure)) {
        if (failure.ok()) made_.insert(link.name);
        return {};
      }
      // When the system refuses symbolic links, a file target is copied instead. A folder or
      // unknown target is skipped, and the reason is given.
      if (isFile && !toFolder) return Copy(link, at, failure);
      return "no symbolic link can be made here (" + why + "), and its target is " +
             (toFolder ? "a folder" : "no file of the package");
    }
    case LinkKind::kHard: {
      if (!isFile) return "its target is no file of the package";
      std::string why;
      auto hard = [&](const fs::path& p) { return MakeHardLink(p, target, &why); };
      if (PutInPlace(link, at, hard, failure)) {
        // The hard link is recorded as a file so that later hard links or copies may name it.
        if (failure.ok()) files_.insert(link.name);
        return {};
      }
      return Copy(link, at, failure);
    }
    case LinkKind::kCopy:
      if (!isFile) return "its target is no file of the package";
      return Copy(link, at, failure);
    case LinkKind::kNone:
      break;
  }
  return "it is no link";
}

template <typename MakeFn>
bool LinkEntries::PutInPlace(const Pending& link, const fs::path& at, MakeFn make,
                             Result& failure) {
  // The counter is shared by all instances. Names are tried until one is found where nothing
  // exists, not even a dangling link.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::path temp;
  do {
    // The temporary name is the entry's own name followed by ".qmlink" and the counter's next
    // value, in the same folder as `at`.
    temp = at.parent_path() / fs::path(at.filename().native() +
                                       fs::path(".qmlink" + std::to_string(++counter)).native());
  } while (IsLink(temp) || fs::exists(fs::symlink_status(temp, ec)));
  if (!make(temp)) return false;
  auto drop = [&] {
    if (!RemoveLink(temp)) fs::remove(temp, ec);
  };
  // The read-only test applies to the old entry at `at`. With kRefuse, the new link is dropped and
  // the run fails.
  const bool readOnly = IsReadOnlyFile(at);
  if (readOnly && writer_.readOnlyFiles() == ReadOnlyFiles::kRefuse) {
    drop();
    failure = Failed(Failure::kWrite, link.info.name, "a read-only file of that name exists",
                     WriteFailure::kReadOnly);
    return true;
  }
  fs::rename(temp, at, ec);
  // A rename that fails while something exists at `at` gets one retry after that entry is removed.
  if (ec && fs::exists(fs::symlink_status(at, ec))) {
    // Windows replaces no read-only file: make it writable and remove it first.
    if (readOnly) fs::permissions(at, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(at, ec);
    ec.clear();
    fs::rename(temp, at, ec);
  }
  if (ec) {
    drop();
    failure = Failed(Failure::kWrite, link.info.name, "cannot put the link in place",
                     WriteFailure::kReplace);
  }
  return true;
}

// Streams the target in 64 KiB blocks through writer_, and the copy takes the link entry's
// modification time. A source that is itself a link, whether an old one or a symbolic link of this
// run, is not followed.
std::string LinkEntries::Copy(const Pending& link, const fs::path& at, Result& failure) {
  const fs::path source = PathOf(link.target);
  if (IsLink(source)) return "its target is no file of the package";
  std::ifstream in(source, std::ios::binary);
  if (!in) return "its target cannot be read";
  auto writeFailed = [&] {
    failure = Failed(Failure::kWrite, link.info.name, writer_.reason(), writer_.failure());
    return std::string();
  };
  if (!writer_.Begin(at)) return writeFailed();
  std::vector<char> buffer(64 * 1024);
  // read sets failbit on the last, short block, but gcount still counts its bytes, so they are
  // written before the loop ends. Only badbit counts as a read error.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got > 0 && !writer_.Write(buffer.data(), got)) return writeFailed();
  }
  if (in.bad()) {
    writer_.Discard();
    return "its target cannot be read";
  }
  EntryMeta meta;
  meta.modified = link.info.modified;
  if (!writer_.Commit(meta)) return writeFailed();
  // The copy is recorded as a file so that later links may name it.
  files_.insert(link.name);
  return {};
}

}  // namespace qm::engines
