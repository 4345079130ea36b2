/*
 * Runs the command lines of install scripts and reads their install options without running them.
 * ScriptLines splits a script into trimmed lines, FindCommand matches each lower-cased line
 * against kCommands, and RunLine hands it to a handler. Each handler reads its quoted arguments
 * with GetScriptArgument and expands path variables with ConvertPath. CheckScript is the pre-scan
 * that fills ScriptState before RunScript runs. CreateShortcut and RecordForUninstall then depend
 * on its DesktopShortcutCount and FullUninstall.
 */
#include "script/interpreter.h"

#include "base/text.h"
#include "script/path_vars.h"

namespace qm::script {

namespace {

// Sets the current directory back to the program folder when a script ends, however it ends.
class DirectoryReset {
 public:
  DirectoryReset(platform::FileSystem& files, std::string dir)
      : files_(files), dir_(std::move(dir)) {}
  // The directory is restored only here, so RunScript also resets it while a PlatformError leaves
  // the loop; copying is deleted so that one guard restores it once.
  ~DirectoryReset() { files_.ChangeDirectory(dir_); }
  DirectoryReset(const DirectoryReset&) = delete;
  DirectoryReset& operator=(const DirectoryReset&) = delete;

 private:
  platform::FileSystem& files_;
  std::string dir_;
};

bool Contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

void RunProgram(ScriptContext& ctx, const std::string& line) {
  std::string file = ConvertPath(ctx, GetScriptArgument("filename:", line));
  std::string parameters = ConvertPath(ctx, GetScriptArgument("parameters:", line));
  std::string dir = ConvertPath(ctx, GetScriptArgument("workingdir:", line));
  // Without workingdir the program starts in the expanded {destdir}, which is empty while the
  // destination window does not exist.
  if (dir.empty()) dir = ConvertPath(ctx, "{destdir}");
  std::string flags = AsciiLower(GetScriptArgument("flags:", line));
  platform::ShowMode show = platform::ShowMode::Normal;
  // Flags are substrings of the lower-cased value: "minimized" is tested before "maximized", so a
  // value naming both gives a minimized window, and the call waits unless "nowait" appears.
  if (Contains(flags, "minimized")) {
    show = platform::ShowMode::Minimized;
  } else if (Contains(flags, "maximized")) {
    show = platform::ShowMode::Maximized;
  }
  bool wait = !Contains(flags, "nowait");
  ctx.os.shell->ExecuteFile("Open", file, parameters, dir, show, wait);
}

void DeleteOne(ScriptContext& ctx, const std::string& line) {
  platform::FileSystem& files = *ctx.os.files;
  std::string file = ConvertPath(ctx, GetScriptArgument("filename:", line));
  if (!files.FileExists(file)) return;
  files.Delete(file);
  // Pending messages are processed before the file is tested again. If it is still there, its
  // attributes are cleared and the delete is tried once more; a failure is not reported.
  ctx.os.pump->ProcessMessages();
  if (files.FileExists(file)) {
    files.ClearAttributes(file);
    files.Delete(file);
  }
}

// A shell folder of the current user ("Desktop", "Programs"); empty when it cannot be read.
std::string UserShellFolder(ScriptContext& ctx, const char* name) {
  platform::RegRead r =
      ctx.os.registry->ReadString(platform::RegRoot::CurrentUser, kShellFoldersKey, name);
  return r.status == platform::RegRead::Ok ? r.value : std::string();
}

// A shortcut that lands on the desktop: written with the desktop's variable, or saved into the
// desktop folder or a folder inside it.
bool IsDesktopShortcut(ScriptContext& ctx, const std::string& written, const std::string& link) {
  if (StartsWithUpper(written, "{DESKTOP}")) return true;
  std::string desktop = UserShellFolder(ctx, "Desktop");
  // The trailing backslash is dropped and then re-added, so "C:\D\Desktop" and "C:\D\Desktop\"
  // both give the prefix "C:\D\DESKTOP\", which "C:\D\Desktop2\x" does not start with.
  if (!desktop.empty() && desktop.back() == '\\') desktop.pop_back();
  return !desktop.empty() && StartsWithUpper(link, AsciiUpper(desktop + "\\"));
}

void CreateShortcut(ScriptContext& ctx, const std::string& line) {
  const std::string written = GetScriptArgument("shortcut:", line);
  std::string shortcut = ConvertPath(ctx, written);
  std::string file = ConvertPath(ctx, GetScriptArgument("filename:", line));
  if (!ctx.os.files->FileExists(file) || shortcut.empty()) return;
  // The destination window offered its desktop box for this script's desktop shortcuts, and the
  // user cleared it: none is made.
  if (ctx.state.DesktopShortcutCount > 0 && !ctx.windows.DesktopIconWanted() &&
      IsDesktopShortcut(ctx, written, shortcut))
    return;
  CreatePhysicalShortcut(ctx, shortcut, file);
}

void CopyOne(ScriptContext& ctx, const std::string& line) {
  platform::FileSystem& files = *ctx.os.files;
  // Only destdir goes through ConvertPath; the source is used as written, and the copy keeps the
  // source's file name.
  std::string source = GetScriptArgument("source:", line);
  bool overwrite = Contains(AsciiLower(GetScriptArgument("flags:", line)), "overwrite");
  std::string dir = GetScriptArgument("destdir:", line);
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  dir = ConvertPath(ctx, dir);
  if (!files.FileExists(source) || dir.empty()) return;
  // Missing folders are created level by level; the copy runs only if the folder exists
  // afterwards, so a failed MakeDir skips it silently.
  if (!files.DirectoryExists(dir)) MakeDir(files, dir);
  if (files.DirectoryExists(dir)) files.Copy(source, dir + "\\" + FileNameOf(source), overwrite);
}

void RecordForUninstall(ScriptContext& ctx, const std::string& item) {
  // The item is kept only when the pre-scan read "set uninstall" with "full" and the installation
  // windows hold an open uninstall list; otherwise it is dropped.
  if (!ctx.state.FullUninstall) return;
  if (std::vector<std::string>* list = ctx.windows.UninstallList()) list->push_back(item);
}

enum class Command {
  Run,
  Delete,
  CreateShortcut,
  CopySource,
  CopyToClipboard,
  SetStatusText,
  SetFinishText,
  UninstallFile,
  CreateRegistryString,
  ShowMessage,
  SetUninstall,
  DisableWindow,
  DisableDefaultAction,
};

struct CommandSpec {
  const char* keyword;  // compared with the start of the lower-cased line
  Command command;
  const char* paths[3];  // arguments whose values RunScript passes through ConvertPath
};

// RunScript's commands in the order they are tested, then the lines only the pre-scan reads.
constexpr CommandSpec kCommands[] = {
    {"run filename:", Command::Run, {"filename:", "parameters:", "workingdir:"}},
    {"delete filename:", Command::Delete, {"filename:"}},
    {"create shortcut:", Command::CreateShortcut, {"shortcut:", "filename:"}},
    {"copy source:", Command::CopySource, {"destdir:"}},
    {"copy toclipboard:", Command::CopyToClipboard, {}},
    {"set statustext:", Command::SetStatusText, {}},
    {"set finishtext:", Command::SetFinishText, {}},
    {"uninstall filename:", Command::UninstallFile, {"filename:"}},
    {"create registrystring:", Command::CreateRegistryString, {"value:"}},
    {"show message:", Command::ShowMessage, {"message:"}},
    {"set uninstall:", Command::SetUninstall, {}},
    {"disable window:", Command::DisableWindow, {}},
    {"disable defaultaction", Command::DisableDefaultAction, {}},
};

// The first entry whose keyword starts the line wins. ScriptLines has trimmed leading blanks, so
// an indented command still matches, but text before the keyword does not.
const CommandSpec* FindCommand(std::string_view lowerLine) {
  for (const CommandSpec& c : kCommands)
    if (StartsWith(lowerLine, c.keyword)) return &c;
  return nullptr;
}

void RunLine(ScriptContext& ctx, const std::string& line) {
  const CommandSpec* c = FindCommand(AsciiLower(line));
  if (!c) return;
  switch (c->command) {
    case Command::Run:
      RunProgram(ctx, line);
      break;
    case Command::Delete:
      DeleteOne(ctx, line);
      break;
    case Command::CreateShortcut:
      CreateShortcut(ctx, line);
      break;
    case Command::CopySource:
      CopyOne(ctx, line);
      break;
    case Command::CopyToClipboard: {
      std::string text = GetScriptArgument("toclipboard:", line);
      if (!text.empty()) ctx.os.clipboard->SetText(text);
      break;
    }
    case Command::SetStatusText:
      ctx.windows.SetStatusText(GetScriptArgument("statustext:", line));
      break;
    case Command::SetFinishText:
      // The argument keeps its case, so only the lower-case {newline} becomes CR LF; each such
      // line overwrites FinishText, so the last one wins.
      ctx.state.FinishText =
          ReplaceAll(GetScriptArgument("finishtext:", line), "{newline}", "\r\n");
      break;
    case Command::UninstallFile: {
      std::string file = ConvertPath(ctx, GetScriptArgument("filename:", line));
      if (!file.empty()) RecordForUninstall(ctx, file);
      break;
    }
    case Command::CreateRegistryString:
      // The key path (registrystring:) and the value name (key:) are used as written; only the
      // data in value: goes through ConvertPath. The write's result is ignored.
      WriteRegistryString(*ctx.os.registry, GetScriptArgument("registrystring:", line),
                          GetScriptArgument("key:", line),
                          ConvertPath(ctx, GetScriptArgument("value:", line)));
      break;
    case Command::ShowMessage:
      ctx.os.dialogs->ShowInformation(ctx.catalogue.LanguageTexts.INFORMATION,
                                      ConvertPath(ctx, GetScriptArgument("message:", line)));
      break;
    case Command::SetUninstall:
    case Command::DisableWindow:
    case Command::DisableDefaultAction:
      break;  // read by the pre-scan alone
  }
}

}  // namespace

// CR and LF each end a piece, so a CR LF pair leaves an empty piece that flush drops; the final
// flush keeps a last line that has no line break.
std::vector<std::string> ScriptLines(std::string_view script) {
  std::vector<std::string> lines;
  std::string current;
  auto flush = [&] {
    std::string line = TrimControl(current);
    if (!line.empty()) lines.push_back(std::move(line));
    current.clear();
  };
  for (char c : script) {
    if (c == '\r' || c == '\n') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return lines;
}

std::string GetScriptArgument(std::string_view keyword, std::string_view line) {
  // AsciiLower changes only letters, so offsets found in the lowered copy hold in the original
  // line, and the value keeps its case. Example: in run filename: "Setup.exe", the space after the
  // colon is skipped and the quotes enclose Setup.exe.
  size_t at = AsciiLower(line).find(keyword);
  if (at == std::string::npos) return {};
  size_t open = line.find('"', at + keyword.size() + 1);
  if (open == std::string_view::npos) return {};
  size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(open + 1, close - open - 1));
}

void RunScript(ScriptContext& ctx, std::string_view script) {
  DirectoryReset reset(*ctx.os.files, ctx.session.StartDir);
  for (const std::string& line : ScriptLines(script)) RunLine(ctx, line);
}

// Later lines overwrite earlier options, since set uninstall and disable window assign rather than
// combine. SkipDefaultAction is only ever set, and DesktopShortcutCount counts every line that
// starts with a desktop shortcut.
void CheckScript(ScriptState& state, std::string_view script) {
  for (const std::string& line : ScriptLines(script)) {
    const CommandSpec* c = FindCommand(AsciiLower(line));
    if (!c) continue;
    switch (c->command) {
      case Command::CreateShortcut:
        // The argument keeps its case, so only a value beginning with "{desktop}" in lower case is
        // counted.
        if (StartsWith(GetScriptArgument("shortcut:", line), "{desktop}")) {
          ++state.DesktopShortcutCount;
        }
        break;
      case Command::SetUninstall:
        state.FullUninstall = Contains(AsciiLower(GetScriptArgument("uninstall:", line)), "full");
        break;
      case Command::DisableWindow: {
        std::string windows = AsciiLower(GetScriptArgument("window:", line));
        state.NoFinishMessage = Contains(windows, "finishmsgbox");
        state.NoProgressWindow = Contains(windows, "unpack");
        break;
      }
      case Command::DisableDefaultAction:
        state.SkipDefaultAction = true;
        break;
      default:
        break;
    }
  }
}

ScriptLineInfo DescribeScriptLine(std::string_view line) {
  ScriptLineInfo info;
  const CommandSpec* c = FindCommand(AsciiLower(line));
  if (!c) return info;
  info.known = true;
  for (const char* keyword : c->paths)
    if (keyword) info.paths.push_back(GetScriptArgument(keyword, line));
  return info;
}

bool WriteRegistryString(platform::Registry& registry, const std::string& keyPath,
                         const std::string& name, const std::string& value) {
  // Short prefixes are tried first, and with neither the whole path is a key under
  // HKEY_CURRENT_USER. Example: "HKEY_LOCAL_MACHINE\Software\Q" matches the long table with length
  // 19 and writes "Software\Q" under LocalMachine.
  RootPrefix root = ShortRootPrefix(keyPath);
  if (root.length == 0) root = LongRootPrefix(keyPath);
  return registry.WriteString(root.root, keyPath.substr(root.length), name, value);
}

void CreatePhysicalShortcut(ScriptContext& ctx, const std::string& linkPath,
                            const std::string& target) {
  auto shellFolder = [&](const char* name) {
    platform::RegRead r =
        ctx.os.registry->ReadString(platform::RegRoot::CurrentUser, kShellFoldersKey, name);
    return r.status == platform::RegRead::Ok ? r.value : std::string();
  };
  const std::string programs = shellFolder("Programs");
  const std::string desktop = shellFolder("Desktop");

  std::unique_ptr<platform::ShellLink> link = ctx.os.shell->NewShellLink();
  link->SetArguments("");
  link->SetPath(target);
  link->SetWorkingDirectory(FileDirectory(target));

  const std::string linkFile = linkPath + ".lnk";
  size_t slash = linkFile.rfind('\\');
  const std::string dir = slash == std::string::npos ? std::string() : linkFile.substr(0, slash);
  if (dir.empty()) return;
  MakeDir(*ctx.os.files, dir);
  link->Save(linkFile);
  RecordForUninstall(ctx, linkFile);

  for (const std::string* folder : {&desktop, &programs}) {
    if (!folder->empty() && StartsWith(dir, *folder)) ctx.os.shell->NotifyFolderChanged(*folder);
  }

  const catalogue::TLanguageQMBasic& texts = ctx.catalogue.LanguageTexts;
  // SHORTCUTS1 is set only while the message is empty. SHORTCUTS2 replaces it on every call once
  // the pre-scan counted desktop shortcuts and the desktop box is ticked, whether or not this link
  // is on the desktop.
  if (ctx.state.ShortcutMessage.empty()) ctx.state.ShortcutMessage = "\r\n\r\n" + texts.SHORTCUTS1;
  if (ctx.state.DesktopShortcutCount > 0 && ctx.windows.DesktopIconWanted()) {
    ctx.state.ShortcutMessage = "\r\n\r\n" + texts.SHORTCUTS2;
  }
}

bool MakeDir(platform::FileSystem& files, const std::string& path) {
  std::string p = path;
  // The trailing backslash is dropped, so levels are created at each separator and the last one
  // after the loop. Example: for "C:\A\B\", "C:" and "C:\A" are checked inside the loop and
  // "C:\A\B" after it. The loop stops at the first refusal.
  if (!p.empty() && p.back() == '\\') p.pop_back();
  std::string prefix;
  bool ok = true;
  for (size_t i = 0; i < p.size() && ok; ++i) {
    if (p[i] == '\\') {
      if (!files.DirectoryExists(prefix)) ok = files.CreateDir(prefix);
      prefix += '\\';
    } else {
      prefix += p[i];
    }
  }
  if (ok && !files.DirectoryExists(prefix)) ok = files.CreateDir(prefix);
  return ok;
}

bool FCopy(platform::FileSystem& files, const std::string& source, const std::string& destination) {
  return files.Copy(source, destination, true);
}

}  // namespace qm::script
