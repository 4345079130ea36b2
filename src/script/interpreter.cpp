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
  if (dir.empty()) dir = ConvertPath(ctx, "{destdir}");
  std::string flags = AsciiLower(GetScriptArgument("flags:", line));
  platform::ShowMode show = platform::ShowMode::Normal;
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
  ctx.os.pump->ProcessMessages();
  if (files.FileExists(file)) {
    files.ClearAttributes(file);
    files.Delete(file);
  }
}

void CreateShortcut(ScriptContext& ctx, const std::string& line) {
  std::string shortcut = ConvertPath(ctx, GetScriptArgument("shortcut:", line));
  std::string file = ConvertPath(ctx, GetScriptArgument("filename:", line));
  if (ctx.os.files->FileExists(file) && !shortcut.empty()) {
    CreatePhysicalShortcut(ctx, shortcut, file);
  }
}

void CopyOne(ScriptContext& ctx, const std::string& line) {
  platform::FileSystem& files = *ctx.os.files;
  std::string source = GetScriptArgument("source:", line);
  bool overwrite = Contains(AsciiLower(GetScriptArgument("flags:", line)), "overwrite");
  std::string dir = GetScriptArgument("destdir:", line);
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  dir = ConvertPath(ctx, dir);
  if (!files.FileExists(source) || dir.empty()) return;
  if (!files.DirectoryExists(dir)) MakeDir(files, dir);
  if (files.DirectoryExists(dir)) files.Copy(source, dir + "\\" + FileNameOf(source), overwrite);
}

void RecordForUninstall(ScriptContext& ctx, const std::string& item) {
  if (!ctx.state.FullUninstall) return;
  if (std::vector<std::string>* list = ctx.windows.UninstallList()) list->push_back(item);
}

void RunLine(ScriptContext& ctx, const std::string& line) {
  const std::string lower = AsciiLower(line);
  if (StartsWith(lower, "run filename:")) {
    RunProgram(ctx, line);
  } else if (StartsWith(lower, "delete filename:")) {
    DeleteOne(ctx, line);
  } else if (StartsWith(lower, "create shortcut:")) {
    CreateShortcut(ctx, line);
  } else if (StartsWith(lower, "copy source:")) {
    CopyOne(ctx, line);
  } else if (StartsWith(lower, "copy toclipboard:")) {
    std::string text = GetScriptArgument("toclipboard:", line);
    if (!text.empty()) ctx.os.clipboard->SetText(text);
  } else if (StartsWith(lower, "set statustext:")) {
    ctx.windows.SetStatusText(GetScriptArgument("statustext:", line));
  } else if (StartsWith(lower, "set finishtext:")) {
    ctx.state.FinishText = ReplaceAll(GetScriptArgument("finishtext:", line), "{newline}", "\r\n");
  } else if (StartsWith(lower, "uninstall filename:")) {
    std::string file = ConvertPath(ctx, GetScriptArgument("filename:", line));
    if (!file.empty()) RecordForUninstall(ctx, file);
  } else if (StartsWith(lower, "create registrystring:")) {
    WriteRegistryString(*ctx.os.registry, GetScriptArgument("registrystring:", line),
                        GetScriptArgument("key:", line),
                        ConvertPath(ctx, GetScriptArgument("value:", line)));
  } else if (StartsWith(lower, "show message:")) {
    ctx.os.dialogs->ShowInformation(ctx.catalogue.LanguageTexts.INFORMATION,
                                    ConvertPath(ctx, GetScriptArgument("message:", line)));
  }
}

}  // namespace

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

void CheckScript(ScriptState& state, std::string_view script) {
  for (const std::string& line : ScriptLines(script)) {
    const std::string lower = AsciiLower(line);
    if (StartsWith(lower, "create shortcut:")) {
      if (StartsWith(GetScriptArgument("shortcut:", line), "{desktop}")) {
        ++state.DesktopShortcutCount;
      }
    } else if (StartsWith(lower, "set uninstall:")) {
      state.FullUninstall = Contains(AsciiLower(GetScriptArgument("uninstall:", line)), "full");
    } else if (StartsWith(lower, "disable window:")) {
      std::string windows = AsciiLower(GetScriptArgument("window:", line));
      state.NoFinishMessage = Contains(windows, "finishmsgbox");
      state.NoProgressWindow = Contains(windows, "unpack");
    } else if (StartsWith(lower, "disable defaultaction")) {
      state.SkipDefaultAction = true;
    }
  }
}

bool WriteRegistryString(platform::Registry& registry, const std::string& keyPath,
                         const std::string& name, const std::string& value) {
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
  if (ctx.state.ShortcutMessage.empty()) ctx.state.ShortcutMessage = "\r\n\r\n" + texts.SHORTCUTS1;
  if (ctx.state.DesktopShortcutCount > 0 && ctx.windows.DesktopIconWanted()) {
    ctx.state.ShortcutMessage = "\r\n\r\n" + texts.SHORTCUTS2;
  }
}

bool MakeDir(platform::FileSystem& files, const std::string& path) {
  std::string p = path;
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
