/*
 * Finds which programs of the loaded catalogue are installed by reading the uninstall entries
 * under the uninstall key of both registry roots. ReadUninstallEntries turns each subkey into an
 * UninstallEntry: the uninstaller path comes out of UninstallString, and the folder comes from
 * InstallLocation or else from the uninstaller's folder. A program is identified by the
 * catalogue's identity (its trimmed title, or its file name) together with its path of captions
 * from the tree's root. InstalledCopies and InstalledPrograms::Refresh match entries on both parts
 * and keep only entries whose uninstaller file exists; FolderOf answers from what the last Refresh
 * stored.
 */
#include "install/installed.h"

#include <map>

#include "base/text.h"
#include "uninstall/manifest.h"

namespace qm::install {

namespace {

std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string FolderOfFile(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Value(platform::Registry& registry, platform::RegRoot root, const std::string& key,
                  const char* name) {
  platform::RegRead r = registry.ReadString(root, key, name);
  // A value that is missing and one that cannot be read both come back empty, so callers cannot
  // tell them apart.
  return r.status == platform::RegRead::Ok ? r.value : std::string();
}

}  // namespace

std::string ProgramPath(const catalogue::CatalogueTree& tree, int node) {
  // The caption of each parent is put in front until a parent index below zero marks the root, so
  // "Chess" under "Games" gives "Games\Chess"; `node` must be a valid index.
  std::string path = tree.nodes[static_cast<size_t>(node)].text;
  for (int p = tree.nodes[static_cast<size_t>(node)].parent; p >= 0;
       p = tree.nodes[static_cast<size_t>(p)].parent)
    path = tree.nodes[static_cast<size_t>(p)].text + "\\" + path;
  return path;
}

std::string CatalogueIdentity(const catalogue::Catalogue& cat, const std::string& catalogueFile) {
  const std::string title = TrimControl(cat.window.titleCaption);
  return title.empty() ? catalogueFile : title;
}

ProgramIdentity IdentityOf(const catalogue::Catalogue& cat, const std::string& catalogueFile,
                           int node) {
  return {CatalogueIdentity(cat, catalogueFile), ProgramPath(cat.tree, node)};
}

std::string UninstallerOf(const std::string& uninstallString) {
  const std::string s = TrimControl(uninstallString);
  if (s.empty() || s[0] != '"') return s;
  size_t close = s.find('"', 1);
  return s.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

bool SameFolder(const std::string& a, const std::string& b) {
  return EqualsNoCase(WithoutTrailingBackslash(a), WithoutTrailingBackslash(b));
}

std::vector<UninstallEntry> ReadUninstallEntries(platform::Services& os) {
  std::vector<UninstallEntry> entries;
  platform::Registry& registry = *os.registry;
  for (platform::RegRoot root : {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
    std::optional<std::vector<std::string>> keys = registry.SubKeys(root, uninstall::kUninstallKey);
    // A root without the uninstall key is skipped, and the other root is still read.
    if (!keys) continue;
    for (const std::string& name : *keys) {
      const std::string key = std::string(uninstall::kUninstallKey) + "\\" + name;
      UninstallEntry e;
      e.root = root;
      e.key = name;
      e.displayName = Value(registry, root, key, "DisplayName");
      e.uninstaller = UninstallerOf(Value(registry, root, key, "UninstallString"));
      e.folder = WithoutTrailingBackslash(Value(registry, root, key, "InstallLocation"));
      // Only an empty InstallLocation falls back to the uninstaller's folder, which is itself
      // empty when there is no uninstaller.
      if (e.folder.empty()) e.folder = FolderOfFile(e.uninstaller);
      e.catalogue = Value(registry, root, key, kCatalogueValue);
      // The program value is read only for entries that name a catalogue, so entries of other
      // software keep both values empty and Names never matches them.
      if (!e.catalogue.empty()) e.program = Value(registry, root, key, kProgramValue);
      e.uninstallerThere = !e.uninstaller.empty() && os.files->FileExists(e.uninstaller);
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

std::vector<UninstallEntry> InstalledCopies(const std::vector<UninstallEntry>& entries,
                                            const ProgramIdentity& id) {
  std::vector<UninstallEntry> copies;
  for (const UninstallEntry& e : entries)
    if (e.Names(id) && e.uninstallerThere) copies.push_back(e);
  return copies;
}

void InstalledPrograms::Refresh(platform::Services& os, const catalogue::Catalogue& cat,
                                const std::string& catalogueFile) {
  // Every node starts as not installed, so a program removed since the last refresh loses its
  // folder.
  folders_.assign(cat.tree.nodes.size(), std::nullopt);
  std::map<std::string, std::string> byProgram;  // program path -> folder of its first copy
  const std::string catalogueId = CatalogueIdentity(cat, catalogueFile);
  for (const UninstallEntry& e : ReadUninstallEntries(os)) {
    // emplace keeps the first entry for each program path, so when several copies exist the folder
    // comes from the one read first.
    if (e.catalogue == catalogueId && e.uninstallerThere) byProgram.emplace(e.program, e.folder);
  }
  if (byProgram.empty()) return;
  for (size_t n = 0; n < cat.tree.nodes.size(); ++n) {
    const catalogue::MenuDataRec* e = cat.Entry(static_cast<int>(n));
    // Categories and nodes without a catalogue entry are never marked, even when an uninstall
    // entry names their path.
    if (!e || e->IsCategory) continue;
    auto it = byProgram.find(ProgramPath(cat.tree, static_cast<int>(n)));
    if (it != byProgram.end()) folders_[n] = it->second;
  }
}

std::optional<std::string> InstalledPrograms::FolderOf(int node) const {
  // A node that is out of range, including any node before the first Refresh, gives nothing.
  if (node < 0 || static_cast<size_t>(node) >= folders_.size()) return std::nullopt;
  return folders_[static_cast<size_t>(node)];
}

}  // namespace qm::install
