/*
 * Decides, for each item an uninstall manifest lists, whether it may be removed and how, then
 * removes the allowed items and reports the rest. ResolveItem turns a listed name into a full path
 * and an item kind, or into a refusal with a reason. RemoveInstallation sorts the resolved items
 * by kind and removes them in a fixed order: links, files, folders, shortcuts, shortcut folders,
 * the manifest, and then the matching uninstall registry entries. It calls the progress callback
 * once per step. ItemsOfOtherPrograms gathers the paths that other manifests in the installation
 * folder name, and PlacesProblem says what makes an installation folder unusable. FinalMessage
 * turns the report into the closing text.
 */
#include "tools/uninst/removal.h"

#include <cctype>

#include "base/text.h"
#include "engines/common/safe_path.h"

namespace qm::uninst {

namespace {

// `path` lies below `dir` (not `dir` itself), comparing ASCII letters without regard to case.
bool IsInside(const std::string& path, const std::string& dir) {
  // The backslash check keeps "C:\App2" from counting as inside "C:\App". The size check needs at
  // least one character after that backslash, so "C:\App\" is not inside it. An empty `dir`
  // contains nothing.
  return !dir.empty() && path.size() > dir.size() + 1 && path[dir.size()] == '\\' &&
         EqualsNoCase(std::string_view(path).substr(0, dir.size()), dir);
}

bool SameOrInside(const std::string& path, const std::string& dir) {
  return EqualsNoCase(path, dir) || IsInside(path, dir);
}

std::string ParentOf(const std::string& path) {
  // A path without a backslash yields the empty string, and IsInside is false for it, which ends
  // the climb in RemoveEmptyParents.
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ResolvedItem Refuse(std::string reason) {
  ResolvedItem r;
  r.reason = std::move(reason);
  return r;
}

// Whether a folder between `base` (exclusive) and `path` (exclusive) is a link or junction,
// through which `path` would lead somewhere else.
bool ThroughLink(const std::string& base, const std::string& path, platform::FileSystem& files) {
  // Only the prefixes that end just before a backslash further along are tested, so neither `base`
  // nor `path` itself is. For example, base "C:\App" and path "C:\App\a\b.txt" test only
  // "C:\App\a".
  for (size_t i = base.size() + 1; i < path.size(); ++i) {
    if (path[i] == '\\' && files.IsReparsePoint(path.substr(0, i))) return true;
  }
  return false;
}

bool RemoveFile(platform::FileSystem& files, const std::string& path) {
  // The result is true when nothing is left at the path. A missing path counts as removed unless a
  // folder stands there. A failed delete is tried once more after clearing the attributes, such as
  // read-only.
  if (!files.FileExists(path)) return !files.DirectoryExists(path);
  if (!files.Delete(path) && files.FileExists(path)) {
    files.ClearAttributes(path);
    files.Delete(path);
  }
  return !files.FileExists(path);
}

struct Planned {
  std::string listed;
  std::string path;
};

// Removes the folders once empty, in the listed order, passing over them again while that
// removes more (a folder listed before its subfolder goes once the subfolder has). Returns the
// folders still there.
std::vector<Planned> RemoveFolders(platform::FileSystem& files, std::vector<Planned> pending) {
  bool progress = true;
  // A folder already gone counts as progress. Example: pending ["C:\App\a", "C:\App\a\b"] with b
  // empty: pass one fails on a and removes b, pass two removes a, and the loop ends once a pass
  // removes nothing.
  while (progress && !pending.empty()) {
    progress = false;
    std::vector<Planned> still;
    for (Planned& p : pending) {
      if (!files.DirectoryExists(p.path) || files.RemoveDir(p.path)) {
        progress = true;
      } else {
        still.push_back(std::move(p));
      }
    }
    pending = std::move(still);
  }
  return pending;
}

// Removes the empty folders above `path` as long as they lie inside `within` and are none of
// `keep`.
void RemoveEmptyParents(platform::FileSystem& files, const std::string& path,
                        const std::string& within, const std::vector<std::string>& keep) {
  // Climbing stops at the first parent that is in `keep`, that RemoveDir cannot remove (for
  // instance, one still holding files), or that is no longer strictly inside `within`. `within`
  // itself therefore always stays.
  for (std::string dir = ParentOf(path); IsInside(dir, within); dir = ParentOf(dir)) {
    for (const std::string& k : keep)
      if (EqualsNoCase(dir, k)) return;
    if (!files.RemoveDir(dir)) return;
  }
}

// The program an UninstallString starts: the text between its quotes, or all of it.
std::string UninstallerOf(const std::string& s) {
  const std::string t = TrimControl(s);
  if (t.empty() || t.front() != '"') return t;
  size_t close = t.find('"', 1);
  return t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
  for (const std::string& p : paths)
    if (EqualsNoCase(p, path)) return true;
  return false;
}

}  // namespace

ResolvedItem ResolveItem(const std::string& listed, const Places& places,
                         platform::FileSystem& files) {
  // Control characters are trimmed and forward slashes turned into backslashes before any check,
  // so "a/b" and "a\b" resolve alike.
  const std::string item = ReplaceAll(TrimControl(listed), "/", "\\");
  if (item.empty()) return Refuse("empty name");
  if (StartsWith(item, "\\\\")) return Refuse("network or device path");
  if (item.find_first_of("*?\"<>|") != std::string::npos) return Refuse("wildcard in name");
  // A trailing backslash marks a folder even when nothing exists at that path yet.
  const bool wantFolder = item.back() == '\\';

  std::string root, rest;
  // "C:\x" is absolute, "C:x" is refused as drive-relative, "\x" is refused for lacking a drive,
  // and anything else is taken below installDir.
  const bool drive =
      item.size() >= 2 && item[1] == ':' && std::isalpha(static_cast<unsigned char>(item[0]));
  if (drive) {
    if (item.size() < 3 || item[2] != '\\') return Refuse("path relative to a drive");
    root = item.substr(0, 2);
    rest = item.substr(3);
  } else if (item[0] == '\\') {
    return Refuse("path without a drive");
  } else {
    root = places.installDir;
    rest = item;
  }
  std::string why;
  std::optional<std::string> tail = engines::SanitizeEntryName(rest, &why);
  if (!tail) {
    // An empty name from the sanitizer means the item named only its root, so the reason says
    // which root that was.
    if (why == "empty name") return Refuse(drive ? "drive root" : "the installation folder itself");
    return Refuse(why);
  }
  const std::string full = root + "\\" + ReplaceAll(*tail, "/", "\\");

  // Protected folders are checked before anything else, both the folder itself and everything
  // below it.
  for (const std::string& dir : places.protectedDirs)
    if (SameOrInside(full, dir)) return Refuse("system folder");

  ResolvedItem r;
  r.allowed = true;
  r.path = full;
  // The uninstaller and the manifest are allowed but marked Own, so RemoveInstallation does not
  // remove them among the listed items.
  if (EqualsNoCase(full, places.uninstaller) || EqualsNoCase(full, places.manifest)) {
    r.kind = ItemKind::Own;
    return r;
  }
  const bool folder = wantFolder || files.DirectoryExists(full);
  if (IsInside(full, places.installDir)) {
    // A link between installDir and the item refuses it. A link at the item itself becomes Link,
    // so only the link goes and not what it leads to.
    if (ThroughLink(places.installDir, full, files)) return Refuse("reached through a link");
    r.kind = files.IsReparsePoint(full) ? ItemKind::Link
             : folder                   ? ItemKind::Folder
                                        : ItemKind::File;
    return r;
  }
  // This is reached only for paths not strictly inside installDir.
  if (EqualsNoCase(full, places.installDir)) return Refuse("the installation folder itself");
  for (const std::string& shortcutRoot : places.shortcutRoots) {
    if (EqualsNoCase(full, shortcutRoot)) return Refuse("Start-menu or desktop folder itself");
  }
  for (const std::string& shortcutRoot : places.shortcutRoots) {
    if (!IsInside(full, shortcutRoot)) continue;
    // Outside installDir, only items below a Start-menu or desktop root are accepted, and files
    // there must end in ".lnk", in any case.
    if (!folder && !EndsWith(AsciiLower(full), ".lnk")) return Refuse("not a shortcut");
    if (ThroughLink(shortcutRoot, full, files)) return Refuse("reached through a link");
    r.kind = files.IsReparsePoint(full) ? ItemKind::Link
             : folder                   ? ItemKind::ShortcutFolder
                                        : ItemKind::Shortcut;
    return r;
  }
  return Refuse("outside the installation folder");
}

std::vector<std::string> ItemsOfOtherPrograms(const Places& places, platform::FileSystem& files) {
  std::vector<std::string> items;
  const std::optional<std::vector<std::string>> names = files.ListDir(places.installDir);
  // An unreadable installation folder yields no items.
  if (!names) return items;
  for (const std::string& name : *names) {
    const std::string lower = AsciiLower(name);
    const std::string path = places.installDir + "\\" + name;
    // Only files named uninst*.xml are read, other than this program's own manifest. Missing or
    // damaged ones are passed over, and their items are resolved against this installation's
    // places.
    if (!StartsWith(lower, "uninst") || !EndsWith(lower, ".xml") ||
        EqualsNoCase(path, places.manifest))
      continue;
    const uninstall::ManifestRead other = uninstall::ReadManifest(files, path);
    if (other.status != uninstall::ManifestRead::Ok) continue;
    for (const std::string& listed : other.manifest.files) {
      const ResolvedItem r = ResolveItem(listed, places, files);
      if (r.allowed) items.push_back(r.path);
    }
  }
  return items;
}

std::optional<std::string> PlacesProblem(const Places& places) {
  const std::string& dir = places.installDir;
  if (dir.empty()) return "its folder is unknown";
  // "C:" alone counts as a drive root.
  const bool driveRoot = dir.size() == 2 && dir[1] == ':';
  bool shareRoot = false;
  if (StartsWith(dir, "\\\\")) {
    // "\\server\share" is the root of a network drive.
    size_t parts = 0;
    // This counts the path components after the leading "\\". "\\server\share" has two and is a
    // share root, while "\\server\share\App" has three.
    for (size_t i = 2; i < dir.size(); ++i)
      if (dir[i] != '\\' && (i == 2 || dir[i - 1] == '\\')) ++parts;
    shareRoot = parts <= 2;
  }
  if (driveRoot || shareRoot) return "it runs from the root of a drive";
  for (const std::string& p : places.protectedDirs)
    if (SameOrInside(dir, p)) return "it runs from a system folder";
  for (const std::string& s : places.shortcutRoots)
    if (EqualsNoCase(dir, s)) return "it runs from a Start-menu or desktop folder";
  return std::nullopt;
}

RemovalReport RemoveInstallation(const uninstall::Manifest& manifest, const Places& places,
                                 platform::Services& os, const RemovalProgress& progress) {
  platform::FileSystem& files = *os.files;
  RemovalReport report;
  std::vector<Planned> fileItems, folders, shortcuts, shortcutFolders, links;
  for (const std::string& listed : manifest.files) {
    ResolvedItem r = ResolveItem(listed, places, files);
    if (!r.allowed) {
      report.refused.push_back({listed, r.reason});
      continue;
    }
    // Own items are never held back for other programs.
    if (r.kind != ItemKind::Own && Contains(places.keptForOthers, r.path)) {
      report.shared.push_back(listed);
      continue;
    }
    switch (r.kind) {
      case ItemKind::File:
        fileItems.push_back({listed, r.path});
        break;
      case ItemKind::Folder:
        folders.push_back({listed, r.path});
        break;
      case ItemKind::Shortcut:
        shortcuts.push_back({listed, r.path});
        break;
      case ItemKind::ShortcutFolder:
        shortcutFolders.push_back({listed, r.path});
        break;
      case ItemKind::Link:
        links.push_back({listed, r.path});
        break;
      case ItemKind::Own:
        break;  // the manifest goes below, the uninstaller after the program ends
    }
  }

  // The extra one is the step for the manifest. `step` reports before counting, so callers see
  // `done` run from 0 to total-1, followed by a final call with total of total.
  const size_t total = links.size() + fileItems.size() + folders.size() + shortcuts.size() +
                       shortcutFolders.size() + 1;
  size_t done = 0;
  auto step = [&](const std::string& phase) {
    if (progress) progress(phase, done, total);
    ++done;
  };
  const catalogue::TLanguageQMBasic& texts = manifest.texts;

  // Links first, before anything could be reached through them; only the link itself goes.
  for (const Planned& l : links) {
    step(texts.UNINSTALLFILES);
    if (!files.RemoveLink(l.path))
      report.refused.push_back(
          {l.listed, "a link that cannot be removed without what it leads to"});
  }
  for (const Planned& f : fileItems) {
    step(texts.UNINSTALLFILES);
    if (!RemoveFile(files, f.path)) report.failed.push_back(f.listed);
  }
  // Folders get all their progress steps up front, because RemoveFolders may pass over them
  // several times.
  for (size_t i = 0; i < folders.size(); ++i) step(texts.UNINSTALLFILES);
  for (const Planned& kept : RemoveFolders(files, folders)) report.keptFolders.push_back(kept.path);
  // Folders the package held without listing them go too, once nothing is left in them.
  for (const std::vector<Planned>* list : {&fileItems, &folders})
    for (const Planned& p : *list) RemoveEmptyParents(files, p.path, places.installDir, {});

  for (const Planned& s : shortcuts) {
    step(texts.UNINSTALLSHORTCUTS);
    if (!RemoveFile(files, s.path)) report.failed.push_back(s.listed);
  }
  for (size_t i = 0; i < shortcutFolders.size(); ++i) step(texts.UNINSTALLSHORTCUTS);
  for (const Planned& kept : RemoveFolders(files, shortcutFolders))
    report.keptFolders.push_back(kept.path);
  // The program's own Start-menu folder goes with its last shortcut.
  for (const std::vector<Planned>* list : {&shortcuts, &shortcutFolders}) {
    for (const Planned& p : *list) {
      for (const std::string& shortcutRoot : places.shortcutRoots) {
        if (!IsInside(p.path, shortcutRoot)) continue;
        RemoveEmptyParents(files, p.path, shortcutRoot, places.shortcutRoots);
        os.shell->NotifyFolderChanged(shortcutRoot);
        break;
      }
    }
  }

  step(texts.UNINSTALLFILES);
  // A manifest that cannot be deleted is reported by its full path rather than by a listed name.
  if (!RemoveFile(files, places.manifest)) report.failed.push_back(places.manifest);

  // Every entry that names this uninstaller: the program's name, or another name when the
  // program is installed in several folders.
  for (platform::RegRoot root : {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
    std::vector<std::string> names =
        os.registry->SubKeys(root, uninstall::kUninstallKey).value_or(std::vector<std::string>());
    if (names.empty() && !manifest.name.empty()) names.push_back(manifest.name);
    for (const std::string& name : names) {
      const std::string key = std::string(uninstall::kUninstallKey) + "\\" + name;
      platform::RegRead entry = os.registry->ReadString(root, key, "UninstallString");
      if (entry.status == platform::RegRead::Ok && !places.uninstaller.empty() &&
          EqualsNoCase(UninstallerOf(entry.value), places.uninstaller) &&
          os.registry->DeleteKey(root, key))
        report.entriesRemoved.push_back(root);
    }
  }

  // Anything left besides a name equal to the uninstaller's marks the folder as kept. An
  // unreadable folder leaves the flag false.
  if (auto names = files.ListDir(places.installDir)) {
    for (const std::string& name : *names)
      if (!EqualsNoCase(name, NameOf(places.uninstaller))) report.installDirKept = true;
  }
  if (progress) progress(texts.UNINSTALLFILES, total, total);
  return report;
}

std::string FinalMessage(const uninstall::Manifest& manifest, const RemovalReport& report,
                         const Places& places) {
  const catalogue::TLanguageQMBasic& texts = manifest.texts;
  std::string text;
  if (report.failed.empty()) {
    text = texts.UNINSTALLREMOVEDMSG1 + " " + manifest.name + " " + texts.UNINSTALLREMOVEDMSG2;
    // With an empty UNINSTALLREMOVEDMSG1 the text would start with the joining space, so that
    // space is dropped.
    if (text.size() > 1 && text[0] == ' ') text.erase(0, 1);
  } else {
    text = manifest.name + " could not be removed completely.";
  }
  std::vector<std::string> kept = report.keptFolders;
  // installDir is listed after the folders RemoveFolders could not remove.
  if (report.installDirKept) kept.push_back(places.installDir);
  if (!kept.empty()) {
    text += "\r\n\r\nThese folders still hold files and were kept:";
    for (const std::string& k : kept) text += "\r\n" + k;
  }
  if (!report.failed.empty()) {
    text += "\r\n\r\nThese could not be removed:";
    for (const std::string& f : report.failed) text += "\r\n" + f;
  }
  if (!report.shared.empty()) {
    text += "\r\n\r\nThese stay for another program installed in " + places.installDir + ":";
    for (const std::string& s : report.shared) text += "\r\n" + s;
  }
  if (!report.refused.empty()) {
    text += "\r\n\r\nThese were left alone:";
    // Each refusal shows the name as the manifest listed it, with the reason from ResolveItem or
    // from a link that could not be removed.
    for (const auto& r : report.refused) text += "\r\n" + r.listed + " (" + r.reason + ")";
  }
  return text;
}

std::string ManifestProblemMessage(const uninstall::ManifestRead& read, const std::string& path) {
  // This stays in English and uses none of the manifest's texts, since the manifest itself could
  // not be used.
  return "The uninstall information " + path + " cannot be used: " + read.problem +
         ".\r\n\r\nNothing was removed.";
}

}  // namespace qm::uninst
