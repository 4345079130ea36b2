/*
 * Expands the one brace variable a script text may start with. ConvertPathPlusVar finds it in
 * kVariables by a prefix match that ignores case, and sends {regkey=...} to ExpandRegKey. It reads
 * the value from the system, the registry, the session, the destination field or the selected
 * catalogue entry, and joins it to the rest of the text. Each Var's place in the enum decides,
 * through IsSystemFolder, IsDirectory and IsQuoted, whether its value is environment-expanded,
 * loses a trailing backslash or is quoted.
 */
#include "script/path_vars.h"

#include <array>

#include "base/text.h"

namespace qm::script {

using platform::RegRead;
using platform::RegRoot;

namespace {

enum class Var {
  RegKey,
  Tmp,
  Win,
  Sys,
  Pf,
  Desktop,
  StartupFolder,
  Programs,
  ArchiveDir,
  DestDir,
  ArchiveFile,
  ArchiveFileNoExt,
  ProgramName,
  Category
};

struct VarName {
  const char* upper;
  Var var;
};

// In the order they are tested.
constexpr std::array<VarName, 14> kVariables = {{
    {"{REGKEY=", Var::RegKey},
    {"{TMP}", Var::Tmp},
    {"{WIN}", Var::Win},
    {"{SYS}", Var::Sys},
    {"{PF}", Var::Pf},
    {"{DESKTOP}", Var::Desktop},
    {"{STARTMENUPRGSTARTUP}", Var::StartupFolder},
    {"{STARTMENUPRG}", Var::Programs},
    {"{ARCHIVEDIR}", Var::ArchiveDir},
    {"{DESTDIR}", Var::DestDir},
    {"{ARCHIVEFILE}", Var::ArchiveFile},
    {"{ARCHIVEFILENOEXT}", Var::ArchiveFileNoExt},
    {"{PROGRAMNAME}", Var::ProgramName},
    {"{CATEGORY}", Var::Category},
}};

// These are inclusive ranges over the enum order: system folders run from Tmp to Programs,
// directories add ArchiveDir and DestDir, and every Var from ArchiveFile on is quoted.
bool IsSystemFolder(Var v) {
  return v >= Var::Tmp && v <= Var::Programs;
}
bool IsDirectory(Var v) {
  return v >= Var::Tmp && v <= Var::DestDir;
}
bool IsQuoted(Var v) {
  return v >= Var::ArchiveFile;
}

void DropTrailingBackslash(std::string& s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
}

bool IsSeparator(char c) {
  return c == '\\' || c == ':';
}

// A Shell Folders value: `noKey` when the key does not open, `failed` when the value cannot be
// read; a missing value is empty.
std::string ShellFolder(platform::Registry& reg, const char* name, const char* noKey,
                        const char* failed) {
  // A Desktop key that does not open yields an empty value, so ConvertPathPlusVar returns the text
  // unchanged; Startup and Programs fall back to "C:\".
  RegRead r = reg.ReadString(RegRoot::CurrentUser, kShellFoldersKey, name);
  switch (r.status) {
    case RegRead::Ok:
      return r.value;
    case RegRead::NoKey:
      return noKey;
    case RegRead::ReadFailed:
      break;
  }
  return failed;
}

ExpandedPath ExpandRegKey(const ScriptContext& ctx, const std::string& path) {
  std::string tail;
  size_t close = path.find('}');
  if (close != std::string::npos) {
    tail = TrimControl(std::string_view(path).substr(close + 1));
    if (!tail.empty() && tail[0] == '\\') tail.erase(0, 1);
  }
  // The eight characters of "{regkey=" are skipped, and the key and value name are taken
  // lower-cased. Only short root prefixes count here. Example: "{regkey=hklm\software\q:path}\bin"
  // reads "path" of "software\q" under LocalMachine, and with "D:\Q\" stored the result is
  // "D:\Q\bin". An unreadable value leaves only the tail.
  std::string written = AsciiLower(std::string_view(path).substr(8));
  RootPrefix root = ShortRootPrefix(written);
  written.erase(0, root.length);
  size_t colon = written.find(':');
  std::string key = written.substr(0, colon);
  std::string name;
  if (colon != std::string::npos) {
    size_t end = written.find('}', colon + 1);
    name = written.substr(colon + 1, end == std::string::npos ? end : end - colon - 1);
  }

  ExpandedPath out;
  RegRead r = ctx.os.registry->ReadString(root.root, key, name);
  if (r.status != RegRead::Ok) {
    out.result = tail;
    return out;
  }
  std::string v = TrimControl(r.value);
  out.value = v;
  DropTrailingBackslash(v);
  out.result = v;
  if (!tail.empty()) out.result += "\\" + tail;
  return out;
}

}  // namespace

RootPrefix ShortRootPrefix(std::string_view keyPath) {
  static constexpr std::array<std::pair<const char*, RegRoot>, 5> kShort = {{
      {"hkcr\\", RegRoot::ClassesRoot},
      {"hkcu\\", RegRoot::CurrentUser},
      {"hklm\\", RegRoot::LocalMachine},
      {"hku\\", RegRoot::Users},
      {"hkcc\\", RegRoot::CurrentConfig},
  }};
  // Five characters cover the longest short prefix; the returned length is 5, or 4 for "hku\".
  std::string lower = AsciiLower(keyPath.substr(0, 5));
  for (const auto& [prefix, root] : kShort) {
    if (StartsWith(lower, prefix)) return {root, std::string_view(prefix).size()};
  }
  return {RegRoot::CurrentUser, 0};
}

RootPrefix LongRootPrefix(std::string_view keyPath) {
  static constexpr std::array<std::pair<const char*, RegRoot>, 5> kLong = {{
      {"HKEY_CLASSES_ROOT\\", RegRoot::ClassesRoot},
      {"HKEY_CURRENT_USER\\", RegRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE\\", RegRoot::LocalMachine},
      {"HKEY_USERS\\", RegRoot::Users},
      {"HKEY_CURRENT_CONFIG\\", RegRoot::CurrentConfig},
  }};
  for (const auto& [prefix, root] : kLong) {
    if (StartsWithUpper(keyPath, prefix)) return {root, std::string_view(prefix).size()};
  }
  return {RegRoot::CurrentUser, 0};
}

std::string FileDirectory(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return std::string(path.substr(0, i));
}

std::string FileNameOf(std::string_view path) {
  return std::string(path.substr(FileDirectory(path).size()));
}

std::string WithoutExtension(std::string_view path) {
  size_t nameStart = FileDirectory(path).size();
  size_t dot = path.rfind('.');
  // A dot inside the directory part is no extension: "C:\v1.2\setup" comes back unchanged, while
  // "C:\A\setup.zip" gives "C:\A\setup".
  if (dot == std::string_view::npos || dot < nameStart) return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string ExpandLeadingEnvironment(platform::SystemInfo& system, const std::string& value) {
  std::string v = TrimControl(value);
  // The first character is taken as the opening '%'. Each name closed by '%' becomes its
  // environment value, empty when unset, joined to earlier output with a backslash; text after the
  // last '%' is appended as is. Example: "%SystemRoot%\Temp" with "C:\Windows" gives
  // "C:\Windows\Temp".
  if (v.size() < 2) return {};
  std::string out, name;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] != '%') {
      name += v[i];
      continue;
    }
    std::string found = system.Environment(name).value_or("");
    if (found.size() > 1 && found[0] == '\\') found.erase(0, 1);
    if (out.size() > 1 && out.back() != '\\') out += '\\';
    out += found;
    name.clear();
  }
  return out + name;
}

bool StartsWithPathVariable(std::string_view path) {
  for (const VarName& v : kVariables)
    if (StartsWithUpper(path, v.upper)) return true;
  return false;
}

ExpandedPath ConvertPathPlusVar(const ScriptContext& ctx, const std::string& path) {
  // Text of three characters or fewer is returned unchanged with an empty value, as is text with
  // no known variable; the shortest variable, "{PF}", has four characters.
  ExpandedPath out{path, {}};
  if (path.size() <= 3) return out;
  const VarName* match = nullptr;
  for (const VarName& v : kVariables) {
    if (StartsWithUpper(path, v.upper)) {
      match = &v;
      break;
    }
  }
  if (!match) return out;
  const Var var = match->var;
  if (var == Var::RegKey) return ExpandRegKey(ctx, path);

  const catalogue::Catalogue& cat = ctx.catalogue;
  const int selected = ctx.selection.SelectedIndex();
  const catalogue::MenuDataRec* entry = selected >= 0 ? cat.Entry(selected) : nullptr;
  auto nodeText = [&](int index) -> std::string {
    if (index < 0 || static_cast<size_t>(index) >= cat.tree.Count()) return {};
    return cat.tree.nodes[static_cast<size_t>(index)].text;
  };

  platform::Registry& reg = *ctx.os.registry;
  std::string v;
  switch (var) {
    case Var::RegKey:
      break;
    case Var::Tmp:
      v = ctx.os.system->TempDirectory();
      break;
    case Var::Win:
      v = ctx.os.system->WindowsDirectory();
      break;
    case Var::Sys:
      v = ctx.os.system->SystemDirectory();
      break;
    case Var::Pf: {
      RegRead r =
          reg.ReadString(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                         "ProgramFilesPath");
      v = r.status == RegRead::Ok ? r.value : "C:\\Program files";
      break;
    }
    case Var::Desktop:
      v = ShellFolder(reg, "Desktop", "", "C:\\");
      break;
    case Var::StartupFolder:
      v = ShellFolder(reg, "Startup", "C:\\", "C:\\");
      break;
    case Var::Programs:
      v = ShellFolder(reg, "Programs", "C:\\", "C:\\");
      break;
    case Var::ArchiveDir:
      v = ctx.session.StartDir;
      break;
    case Var::DestDir: {
      // Unlike the other variables, this case returns an empty result and value instead of the
      // unchanged text.
      std::optional<std::string> field = ctx.selection.DestinationPath();
      // Before the destination window has been prepared the whole path is meaningless.
      if (!field || *field == "EInstallPath") return {};
      v = *field;
      break;
    }
    case Var::ArchiveFile:
      if (entry) v = entry->ProgramFile;
      break;
    case Var::ArchiveFileNoExt:
      if (entry) v = WithoutExtension(entry->ProgramFile);
      break;
    case Var::ProgramName:
      v = nodeText(selected);
      break;
    case Var::Category:
      if (selected >= 0 && static_cast<size_t>(selected) < cat.tree.Count()) {
        // A category shows its own node text; a program shows its parent's text, which is empty
        // when the parent index lies outside the tree.
        v = entry && entry->IsCategory
                ? nodeText(selected)
                : nodeText(cat.tree.nodes[static_cast<size_t>(selected)].parent);
      }
      break;
  }

  if (IsSystemFolder(var) && v.size() > 1 && v[0] == '%') {
    v = ExpandLeadingEnvironment(*ctx.os.system, v);
  }
  // For an empty value, {tmp} yields just "Temp" and drops the rest of the text, {win} yields an
  // empty result, and any other variable leaves the text unchanged.
  if (v.empty()) {
    if (var == Var::Tmp) return {"Temp", {}};
    if (var == Var::Win) return {};
    return out;
  }
  if (IsDirectory(var)) DropTrailingBackslash(v);
  out.value = v;

  std::string rest = path.substr(std::string_view(match->upper).size());
  bool blankRest = var == Var::ArchiveFileNoExt && !rest.empty() && rest[0] == ' ';
  // A rest longer than one character gets a leading backslash, except after {archivefilenoext}
  // followed by a space. Example: "{archivefilenoext} -x" with ProgramFile "setup.zip" gives
  // "setup" in quotes followed by " -x".
  if (rest.size() > 1 && rest[0] != '\\' && !blankRest) rest = "\\" + rest;
  out.result = IsQuoted(var) ? "\"" + v + "\"" + rest : v + rest;
  return out;
}

std::string ConvertPath(const ScriptContext& ctx, const std::string& path) {
  return ConvertPathPlusVar(ctx, path).result;
}

}  // namespace qm::script
