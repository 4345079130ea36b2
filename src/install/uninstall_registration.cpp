#include "install/uninstall_registration.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "uninstall/manifest.h"

namespace qm::install {

namespace {

// Room the manifest keeps for its list in the space check, beyond its fixed part.
constexpr uint64_t kManifestListAllowance = 16 * 1024;
// Uninstaller names tried in a folder before giving up: "Uninst.exe", "Uninst2.exe" ...
constexpr int kMaxUninstallers = 500;

// A drive's root loses its backslash too ("D:"): a name joined after one lands in the root.
std::string WithoutTrailingBackslash(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Files are written under this suffix first and renamed once whole.
std::string Temporary(const std::string& path) {
  return path + ".part";
}

std::string Normalised(const std::string& item) {
  return ReplaceAll(TrimControl(item), "/", "\\");
}

bool IsAbsolute(const std::string& item) {
  return item.size() >= 3 && item[1] == ':' && item[2] == '\\';
}

bool Listed(const std::vector<std::string>& items, const std::string& item) {
  for (const std::string& i : items)
    if (EqualsNoCase(Normalised(i), item)) return true;
  return false;
}

// The manifest's items in the order they were added (a manifest lists them last-added first).
std::vector<std::string> AddedOrder(const std::vector<std::string>& manifestFiles) {
  return std::vector<std::string>(manifestFiles.rbegin(), manifestFiles.rend());
}

// An item of an earlier installation into `dir` that is still on the disk.
bool StillThere(const std::string& item, const std::string& dir, platform::FileSystem& files) {
  std::string path = IsAbsolute(item) ? item : dir + "\\" + item;
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return files.FileExists(path) || files.DirectoryExists(path);
}

// What the new manifest lists: what the earlier installation into the folder made that is
// still there and that the new one did not make again, then what the new one made.
std::vector<std::string> MergedList(const std::vector<std::string>& earlierFiles,
                                    const std::vector<std::string>& added, const std::string& dir,
                                    platform::FileSystem& files) {
  std::vector<std::string> merged;
  for (const std::string& listed : AddedOrder(earlierFiles)) {
    const std::string item = Normalised(listed);
    if (item.empty() || Listed(added, item) || Listed(merged, item)) continue;
    if (StillThere(item, dir, files)) merged.push_back(item);
  }
  merged.insert(merged.end(), added.begin(), added.end());
  return merged;
}

// The first pair of names no file in `dir` has: "Uninst.exe" with "uninst.xml", else
// "Uninst2.exe" with "uninst2.xml", and so on.
std::string FreeUninstallerName(platform::FileSystem& files, const std::string& dir) {
  std::string name = uninstall::kUninstallerName;
  for (int n = 2; n <= kMaxUninstallers; ++n) {
    if (!files.FileExists(dir + "\\" + name) &&
        !files.FileExists(dir + "\\" + uninstall::ManifestNameFor(name)))
      break;
    name = "Uninst" + std::to_string(n) + ".exe";
  }
  return name;
}

const UninstallEntry* Find(const std::vector<UninstallEntry>& entries, auto predicate) {
  for (const UninstallEntry& e : entries)
    if (predicate(e)) return &e;
  return nullptr;
}

bool KeyTaken(const std::vector<UninstallEntry>& entries, const std::string& key) {
  return Find(entries, [&](const UninstallEntry& e) { return EqualsNoCase(e.key, key); });
}

std::string Caption(const std::string& caption) {
  std::string c = AsciiLower(TrimControl(caption));
  if (!c.empty() && c.back() == ':') c = TrimControl(c.substr(0, c.size() - 1));
  return c;
}

}  // namespace

ProgramFacts FactsOf(const catalogue::Catalogue& cat, const catalogue::MenuDataRec& entry) {
  const catalogue::TLanguageQMBasic& t = cat.LanguageTexts;
  const std::string* captions[5] = {&t.CUSTOM1, &t.CUSTOM2, &t.CUSTOM3, &t.CUSTOM4, &t.CUSTOM5};
  const catalogue::Text* values[5] = {&entry.Custom1, &entry.Custom2, &entry.Custom3,
                                      &entry.Custom4, &entry.Custom5};
  struct Fact {
    std::string ProgramFacts::*field;
    std::vector<const char*> captions;
  };
  const Fact kFacts[] = {
      {&ProgramFacts::version, {"version"}},
      {&ProgramFacts::publisher, {"publisher", "developer", "manufacturer", "author"}},
      {&ProgramFacts::url, {"homepage", "home page", "website", "web site", "internet", "url"}},
  };
  ProgramFacts facts;
  for (int i = 0; i < 5; ++i) {
    const std::string value = TrimControl(*values[i]);
    if (value.empty() || value == "-") continue;
    const std::string caption = Caption(*captions[i]);
    for (const Fact& f : kFacts) {
      if (!(facts.*f.field).empty()) continue;
      for (const char* c : f.captions)
        if (caption == c) facts.*f.field = value;
    }
  }
  return facts;
}

uint64_t UninstallSupportBytes(const UninstallRegistration& what, platform::FileSystem& files) {
  if (!what.fullUninstall) return 0;
  const std::string source = WithoutTrailingBackslash(what.startDir) + "\\" + kUninstallerTemplate;
  std::optional<uint64_t> size = files.FileSize(source);
  if (!size) return 0;
  return *size + uninstall::ManifestText(what.title, what.texts, {}).size() +
         kManifestListAllowance;
}

std::optional<RegistrationPlan> PlanRegistration(const UninstallRegistration& what,
                                                 platform::Services& os) {
  platform::FileSystem& files = *os.files;
  if (!what.fullUninstall) return std::nullopt;
  RegistrationPlan plan;
  plan.source = WithoutTrailingBackslash(what.startDir) + "\\" + kUninstallerTemplate;
  if (!files.FileExists(plan.source)) return std::nullopt;

  const std::string dir = WithoutTrailingBackslash(what.destination);
  const std::vector<UninstallEntry> entries = ReadUninstallEntries(os);
  // This program's entry for this folder, from an earlier installation.
  const UninstallEntry* own = Find(entries, [&](const UninstallEntry& e) {
    return e.Names(what.identity) && SameFolder(e.folder, dir);
  });
  // An entry written before entries named their program: the program's name, an uninstaller
  // in this folder.
  const UninstallEntry* unnamed = Find(entries, [&](const UninstallEntry& e) {
    return e.catalogue.empty() && EqualsNoCase(e.key, what.title) &&
           SameFolder(FolderOf(e.uninstaller), dir);
  });
  // Such an installation's manifest is "uninst.xml", named after the program, and no other
  // program's entry claims "Uninst.exe".
  const std::string firstUninstaller = dir + "\\" + uninstall::kUninstallerName;
  bool earlierUnnamed = false;
  if (!own) {
    const uninstall::ManifestRead first =
        uninstall::ReadManifest(files, dir + "\\" + uninstall::kManifestName);
    earlierUnnamed = first.status == uninstall::ManifestRead::Ok &&
                     first.manifest.name == what.title &&
                     !Find(entries, [&](const UninstallEntry& e) {
                       return !e.catalogue.empty() && EqualsNoCase(e.uninstaller, firstUninstaller);
                     });
  }

  std::string uninstallerName;
  if (own && SameFolder(FolderOf(own->uninstaller), dir)) {
    uninstallerName = NameOf(own->uninstaller);
  } else if (earlierUnnamed) {
    uninstallerName = uninstall::kUninstallerName;
  } else {
    uninstallerName = FreeUninstallerName(files, dir);
  }
  plan.uninstaller.path = dir + "\\" + uninstallerName;
  plan.uninstaller.temporary = Temporary(plan.uninstaller.path);
  plan.manifest.path = dir + "\\" + uninstall::ManifestNameFor(uninstallerName);
  plan.manifest.temporary = Temporary(plan.manifest.path);

  std::vector<std::string> items = what.uninstallList;
  if (own || earlierUnnamed) {
    const uninstall::ManifestRead earlier = uninstall::ReadManifest(files, plan.manifest.path);
    if (earlier.status == uninstall::ManifestRead::Ok) {
      plan.replacesOwn = true;
      items = MergedList(earlier.manifest.files, what.uninstallList, dir, files);
    }
  }
  plan.manifest.bytes = uninstall::ManifestText(what.title, what.texts, items);

  // The entry: this folder's own, else one of this program whose uninstaller is gone, else the
  // program's name, else the name with the first free number.
  const UninstallEntry* replaced = own ? own : unnamed;
  if (!replaced) {
    replaced = Find(entries, [&](const UninstallEntry& e) {
      return e.Names(what.identity) && !e.uninstallerThere;
    });
  }
  if (replaced) {
    plan.key = replaced->key;
    plan.replacedRoot = replaced->root;
  } else {
    plan.key = what.title;
    for (int n = 2; KeyTaken(entries, plan.key); ++n)
      plan.key = what.title + " (" + std::to_string(n) + ")";
  }
  plan.roots = {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser};
  if (plan.replacedRoot && *plan.replacedRoot != plan.roots.front())
    std::swap(plan.roots.front(), plan.roots.back());

  const std::string& exe = plan.uninstaller.path;
  const uint64_t kb =
      std::min<uint64_t>(what.estimatedSizeKB, std::numeric_limits<uint32_t>::max());
  auto text = [&](const char* name, const std::string& value) {
    plan.values.push_back({name, value, std::nullopt});
  };
  auto number = [&](const char* name, uint32_t value) { plan.values.push_back({name, {}, value}); };
  // A second copy of the program is told apart by its folder.
  text("DisplayName",
       EqualsNoCase(plan.key, what.title) ? what.title : what.title + " (" + dir + ")");
  text("DisplayIcon", exe + ",0");
  text("UninstallString", "\"" + exe + "\"");
  text("InstallLocation", dir);
  number("EstimatedSize", static_cast<uint32_t>(kb));
  number("NoModify", 1);
  number("NoRepair", 1);
  text("QuietUninstallString", "\"" + exe + "\" /S");
  text("InstallDate", what.installDate);
  if (!what.facts.version.empty()) text("DisplayVersion", what.facts.version);
  if (!what.facts.publisher.empty()) text("Publisher", what.facts.publisher);
  if (!what.facts.url.empty()) text("URLInfoAbout", what.facts.url);
  text(kCatalogueValue, what.identity.catalogue);
  text(kProgramValue, what.identity.program);

  // Shortcuts this installation made where another copy of the program had made its own are
  // this copy's now.
  std::vector<std::string> madeOutside;
  for (const std::string& item : what.uninstallList)
    if (IsAbsolute(Normalised(item))) madeOutside.push_back(Normalised(item));
  for (const UninstallEntry& e : entries) {
    if (madeOutside.empty()) break;
    if (!e.Names(what.identity) || !e.uninstallerThere || SameFolder(e.folder, dir)) continue;
    const std::string path =
        FolderOf(e.uninstaller) + "\\" + uninstall::ManifestNameFor(NameOf(e.uninstaller));
    const uninstall::ManifestRead other = uninstall::ReadManifest(files, path);
    if (other.status != uninstall::ManifestRead::Ok) continue;
    std::vector<std::string> kept;
    for (const std::string& item : AddedOrder(other.manifest.files))
      if (!Listed(madeOutside, Normalised(item))) kept.push_back(item);
    if (kept.size() == other.manifest.files.size()) continue;
    plan.otherManifests.push_back(
        {path, Temporary(path),
         uninstall::ManifestText(other.manifest.name, other.manifest.texts, kept)});
  }
  return plan;
}

bool CopyUninstaller(const RegistrationPlan& plan, platform::FileSystem& files) {
  const PlannedFile& f = plan.uninstaller;
  if (files.Copy(plan.source, f.temporary, true) && files.Rename(f.temporary, f.path)) return true;
  files.Delete(f.temporary);
  return false;
}

bool WritePlannedFile(const PlannedFile& file, platform::FileSystem& files) {
  if (files.WriteFile(file.temporary, file.bytes) && files.Rename(file.temporary, file.path))
    return true;
  files.Delete(file.temporary);
  return false;
}

std::optional<platform::RegRoot> WriteEntry(const RegistrationPlan& plan,
                                            platform::Registry& registry) {
  const std::string key = std::string(uninstall::kUninstallKey) + "\\" + plan.key;
  for (platform::RegRoot root : plan.roots) {
    if (plan.replacedRoot == root) registry.DeleteKey(root, key);
    bool first = true;
    bool taken = true;
    for (const EntryValue& v : plan.values) {
      const bool ok = v.number ? registry.WriteDword(root, key, v.name, *v.number)
                               : registry.WriteString(root, key, v.name, v.text);
      // The first value tells whether the root takes the entry at all.
      if (first && !ok) {
        taken = false;
        break;
      }
      first = false;
    }
    if (taken) return root;
  }
  return std::nullopt;
}

RegistrationResult RegisterUninstaller(const UninstallRegistration& what, platform::Services& os) {
  RegistrationResult result;
  std::optional<RegistrationPlan> plan = PlanRegistration(what, os);
  if (!plan) return result;
  platform::FileSystem& files = *os.files;
  result.uninstaller = plan->uninstaller.path;
  result.manifest = plan->manifest.path;
  result.key = plan->key;
  if (!CopyUninstaller(*plan, files)) {
    result.status = RegistrationResult::Failed;
    result.error = "The uninstaller could not be copied to " + result.uninstaller + ".";
    return result;
  }
  if (!WritePlannedFile(plan->manifest, files)) {
    // A new uninstaller without its manifest could remove nothing: it does not stay either. One
    // that replaced the program's own keeps the earlier manifest.
    if (!plan->replacesOwn) files.Delete(result.uninstaller);
    result.status = RegistrationResult::Failed;
    result.error = "The uninstall information could not be written to " + result.manifest + ".";
    return result;
  }
  result.root = WriteEntry(*plan, *os.registry);
  result.status = result.root ? RegistrationResult::Registered : RegistrationResult::NoEntry;
  for (const PlannedFile& other : plan->otherManifests) WritePlannedFile(other, files);
  return result;
}

}  // namespace qm::install
