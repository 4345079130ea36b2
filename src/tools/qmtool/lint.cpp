#include "tools/qmtool/lint.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/codepage.h"
#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/cipher.h"
#include "catalogue/loader.h"
#include "catalogue/markup.h"
#include "catalogue/screenshots.h"
#include "catalogue/startup.h"
#include "engines/readers.h"
#include "engines/zip/zip_engine.h"
#include "script/interpreter.h"
#include "script/path_vars.h"
#include "tools/qmtool/archive_commands.h"

namespace qm::tool {

namespace fs = std::filesystem;
using catalogue::Catalogue;
using catalogue::LoadListener;
using catalogue::MenuDataRec;

int LintReport::ExitStatus() const {
  int status = 0;
  for (const LintFinding& f : findings) status = std::max(status, f.error ? 2 : 1);
  return status;
}

namespace {

using Construct = LoadListener::Construct;
using Field = LoadListener::Field;

std::string Quoted(std::string_view text) {
  constexpr size_t kMax = 60;
  if (text.size() <= kMax) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kMax)) + "...\"";
}

// "<KEY>" at the start of a line: KEY, as written.
std::string_view OpeningKey(std::string_view line) {
  if (line.size() < 3 || line[0] != '<') return {};
  size_t close = line.find('>');
  if (close == std::string_view::npos) return {};
  return line.substr(1, close - 1);
}

bool IsNone(const std::string& value) {
  return value.empty() || value == "-";
}

// The closing line of a construct, as the loader compares it.
std::string CloserOf(Construct c, std::string_view key) {
  switch (c) {
    case Construct::Program:
      return "</PROGRAM>";
    case Construct::Block:
      return "</" + std::string(key) + ">";
    case Construct::ScreenshotList:
      return "</SCREENSHOTS>";
    case Construct::IconSection:
      return "</ICONS>";
    case Construct::LanguageSection:
      return "</LANGUAGE>";
    case Construct::ButtonHints:
      return "</BUTTON_HINTS>";
  }
  return {};
}

std::string NameOf(Construct c, std::string_view key) {
  switch (c) {
    case Construct::Program:
      return "program element";
    case Construct::Block:
      return std::string(key) + " block";
    case Construct::ScreenshotList:
      return "screenshot list";
    case Construct::IconSection:
      return "icon section";
    case Construct::LanguageSection:
      return "language section";
    case Construct::ButtonHints:
      return "button hints";
  }
  return {};
}

// "line 4 is" or "lines 4-9 are".
std::string LinesAre(int from, int to) {
  if (from >= to) return "line " + std::to_string(from) + " is";
  return "lines " + std::to_string(from) + "-" + std::to_string(to) + " are";
}

// A file the catalogue names, looked for as Windows would: relative to the catalogue's folder
// unless absolute, "\" or "/" between names, names matched without regard to ASCII case.
enum class Lookup { Found, Missing, Unknown };

Lookup FindOnDisc(const fs::path& root, const std::string& name, fs::path* where = nullptr) {
  if (name.empty()) return Lookup::Missing;
  const bool drive = name.size() >= 2 && name[1] == ':';
  const bool rooted = name[0] == '\\' || name[0] == '/';
#ifdef _WIN32
  fs::path p = drive || rooted ? U8Path(name) : root / U8Path(name);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return Lookup::Missing;
  if (where) *where = p;
  return Lookup::Found;
#else
  if (drive || rooted) return Lookup::Unknown;  // another machine's drive
  fs::path p = root;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t sep = name.find_first_of("\\/", pos);
    std::string part = name.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
    pos = sep == std::string::npos ? name.size() + 1 : sep + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      p = p.parent_path();
      continue;
    }
    std::error_code ec;
    fs::path exact = p / U8Path(part);
    if (fs::exists(exact, ec)) {
      p = exact;
      continue;
    }
    bool found = false;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
      if (EqualsNoCase(PathUtf8(it->path().filename()), part)) {
        p = it->path();
        found = true;
        break;
      }
    }
    if (!found) return Lookup::Missing;
  }
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return Lookup::Missing;
  if (where) *where = p;
  return Lookup::Found;
#endif
}

// Setup's package kind of a program file: by its extension, and for ".QM" by its first bytes.
std::string PackageKind(const std::string& programFile, const fs::path& file) {
  size_t dot = programFile.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : AsciiUpper(programFile.substr(dot));
  if (ext == ".ZIP" || ext == ".RAR" || ext == ".ACE") return ext.substr(1);
  if (ext != ".QM") return {};
  char bytes[14] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(bytes, sizeof bytes);
  const std::string head(bytes, static_cast<size_t>(in.gcount()));
  if (head.compare(0, 4, "Rar!") == 0) return "RAR";
  if (head.compare(0, 2, "PK") == 0) return "ZIP";
  if (head.size() >= 14 && head.compare(7, 7, "**ACE**") == 0) return "ACE";
  return {};
}

struct PackageResult {
  bool ok = false;
  std::string problem;
  uint64_t bytes = 0;
};

// Tests every entry of a package with its password through the package reader of its kind.
PackageResult TestPackageFile(const fs::path& file, const std::string& kind,
                              const std::string& password) {
  PackageResult r;
  const std::string path = PathUtf8(file);
  engines::PackageKind want = kind == "ZIP"   ? engines::PackageKind::kZip
                              : kind == "RAR" ? engines::PackageKind::kRar
                                              : engines::PackageKind::kAce;
  if (engines::RecognisePackage(path) != want) {
    r.problem = "it is not a " + kind + " archive";
    return r;
  }
  engines::Result result = TestPackage(
      path, want, IsNone(password) ? std::nullopt : std::optional<std::string>(password), &r.bytes);
  r.ok = result.ok();
  if (!r.ok) r.problem = FailureText(result);
  return r;
}

// What the checker keeps of each entry: the lines its values came from.
struct EntryLines {
  int created = 0;
  bool category = false;
  int size = 0, programFile = 0, moreFile = 0;
  std::vector<std::pair<int, std::string>> screenshots;  // the list in force
};

// Follows the loader line by line and records what the checks after loading need.
class Checker : public LoadListener {
 public:
  Checker(const Catalogue& cat, std::vector<LintFinding>& findings)
      : cat_(cat), findings_(findings) {}

  void Error(int line, std::string text) { findings_.push_back({line, true, std::move(text)}); }
  void Warning(int line, std::string text) { findings_.push_back({line, false, std::move(text)}); }

  void LineRead(int line, std::string_view text) override {
    lastText_ = text;
    if (open_.empty()) return;
    Open& o = open_.back();
    const std::string closer = CloserOf(o.c, o.key);
    bool flagged = false;
    switch (o.c) {
      case Construct::Block:
        if (FindNoCase(text, closer) != std::string::npos && !EndsWith(text, closer)) {
          o.strayClosers.emplace_back(line, EndsWith(AsciiUpper(text), closer)
                                                ? closer + " is not in capitals"
                                                : closer + " is not at the end of its line");
          flagged = true;
        }
        break;
      case Construct::ScreenshotList:
      case Construct::IconSection:
        if (StartsWithUpper(text, closer) && text != closer) {
          o.strayClosers.emplace_back(
              line, EqualsNoCase(text, closer) ? Quoted(text) + " is not " + closer + " in capitals"
                                               : closer + " is not alone on its line");
          flagged = true;
        }
        break;
      case Construct::Program:
      case Construct::LanguageSection:
      case Construct::ButtonHints:
        if (StartsWithUpper(text, closer) && !EqualsNoCase(text, closer)) {
          o.strayClosers.emplace_back(line, closer + " is not alone on its line");
          flagged = true;
        } else if (o.c == Construct::LanguageSection && line == o.first + 1 &&
                   EqualsNoCase(text, closer)) {
          // The first line of the section is always read as a key line.
          o.strayClosers.emplace_back(
              line, "the line right after <LANGUAGE> is always read as a text line");
          flagged = true;
        }
        break;
    }
    if (flagged) strayLines_.insert(line);
  }

  void Started(Construct c, std::string_view key, int line) override {
    open_.push_back({c, std::string(key), line, {}});
    if (c == Construct::Program) programNames_.clear();
    if (c == Construct::Block) {
      // Its first line is what follows the opening tag.
      const std::string closer = CloserOf(c, key);
      std::string rest = lastText_.size() > key.size() + 2 ? lastText_.substr(key.size() + 2) : "";
      if (FindNoCase(rest, closer) != std::string::npos && !EndsWith(rest, closer))
        open_.back().strayClosers.emplace_back(
            line, EndsWith(AsciiUpper(rest), closer) ? closer + " is not in capitals"
                                                     : closer + " is not at the end of its line");
    }
    if (c == Construct::ScreenshotList && currentEntry_ >= 0)
      Lines(currentEntry_).screenshots.clear();
  }

  void Ended(Construct c, std::string_view key, int first, int last, End how) override {
    Open o = std::move(open_.back());
    open_.pop_back();
    const std::string name = NameOf(c, key);
    for (const auto& [line, why] : o.strayClosers) {
      std::string text =
          why + ", so it does not end the " + name + " of line " + std::to_string(first);
      if (line >= last) {
        text += ", which runs to the end of the file";
      } else {
        text += ": " + LinesAre(line + 1, last) + " read as part of it";
        if (how != End::Closed) text += ", up to the end of the file";
      }
      Error(line, std::move(text));
    }
    if (how == End::LineLimit) {
      Error(first, "the " + name + " is cut after " + std::to_string(catalogue::kMaxBlockLines) +
                       " lines, at line " + std::to_string(last) +
                       "; the lines after it are read as catalogue lines");
    } else if (how == End::EndOfFile && o.strayClosers.empty()) {
      std::string text = "the " + name + " has no " + CloserOf(c, key) +
                         (c == Construct::Block ? " at the end of a line" : " line") +
                         ": it runs to the end of the file (line " + std::to_string(last) + ")";
      if (c == Construct::LanguageSection || c == Construct::IconSection ||
          c == Construct::ScreenshotList)
        text += ", and its last line is not read";
      if (c == Construct::Program) {
        Warning(first, text);
      } else {
        Error(first, text);
      }
    }
    if (c == Construct::Program) {
      if (programNames_.empty()) {
        Error(first,
              "the program has no NAME line: it gets no tree node, so every later node shows "
              "the entry of the one before it");
      } else if (programNames_.size() > 1) {
        Error(programNames_[1],
              "the program has " + std::to_string(programNames_.size()) +
                  " NAME lines: each makes a tree node, so every later node shows the entry of "
                  "the one before it");
      }
    }
  }

  void EntryCreated(int line, int entry, bool category) override {
    if (static_cast<size_t>(entry) >= entries_.size())
      entries_.resize(static_cast<size_t>(entry) + 1);
    entries_[static_cast<size_t>(entry)].created = line;
    entries_[static_cast<size_t>(entry)].category = category;
    currentEntry_ = entry;
  }

  void NodeCreated(int line, int node, bool category) override {
    if (!category) {
      programNames_.push_back(line);
      return;
    }
    const std::string& text = cat_.tree.nodes[static_cast<size_t>(node)].text;
    openCategories_.emplace_back(line, text);
    if (!StartsWithUpper(lastText_, "<NAME>")) {
      Warning(line,
              "the line after <CATEGORY> is taken as the category's name, whatever it "
              "holds: " +
                  Quoted(lastText_));
    } else if (text.empty()) {
      Warning(line, "the category's name is empty (is its </NAME> missing?)");
    }
  }

  void CategoryClosed(int line, bool open) override {
    if (!open) {
      Warning(line, "</CATEGORY> without an open category: it has no effect");
    } else if (!openCategories_.empty()) {
      openCategories_.pop_back();
    }
  }

  void ValueSet(int line, Field field, int entry, std::string_view value) override {
    CheckClosingTag(line, field, value);
    switch (field) {
      case Field::Size:
        Lines(entry).size = line;
        break;
      case Field::ProgramFile:
        Lines(entry).programFile = line;
        break;
      case Field::MoreFile:
        Lines(entry).moreFile = line;
        break;
      case Field::Screenshot:
        Lines(entry).screenshots.emplace_back(line, std::string(value));
        break;
      case Field::Picture:
        Lines(entry).screenshots.assign(1, {line, std::string(value)});
        break;
      case Field::NodeIcon:
      case Field::IconIndex:
      case Field::ExpandedIcon:
        iconUses_.emplace_back(line, *ParseInt32(value));
        break;
      case Field::IconFile:
        iconFiles_.emplace_back(line, std::string(value));
        break;
      case Field::ResourceFile:
        resourceLine_ = line;
        break;
      case Field::Script:
      case Field::StartupScript:
      case Field::ExitScript:
        CheckScript(line, value);
        break;
      case Field::InstallPath:
        CheckInstallPath(line, value);
        break;
      default:
        break;
    }
  }

  void LineIgnored(int line, std::string_view text, Ignored why) override {
    if (strayLines_.count(line)) return;  // reported as a closing line that closes nothing
    // Lines swallowed after such a line are reported with it.
    if (!open_.empty() && !open_.back().strayClosers.empty()) return;
    const Construct where = open_.empty() ? Construct::Block : open_.back().c;
    const bool top = open_.empty();
    switch (why) {
      case Ignored::NoEntry:
        return Warning(line, Quoted(text) +
                                 " comes before any category or program: it has "
                                 "nothing to apply to");
      case Ignored::NoNode:
        return Warning(line, "ICON before the program's NAME line has no tree node to apply to");
      case Ignored::NotANumber:
        return Warning(line, "the icon index in " + Quoted(text) +
                                 " is not a number: the line "
                                 "is ignored");
      case Ignored::TextAfterTag:
        return Warning(line, "the text after the opening tag of " + Quoted(text) + " is not read");
      case Ignored::NoRule:
        break;
    }
    if (StartsWith(text, "<!") || StartsWith(text, "<?")) return;  // comments, declarations
    const std::string key = AsciiUpper(OpeningKey(text));
    if (top && StartsWithUpper(text, "<PROGRAM>")) {
      return Warning(line,
                     "text after <PROGRAM> makes the line no program element: the lines "
                     "that follow are read as top-level lines");
    }
    if (top && (key == "STARTUPSCRIPT" || key == "EXITSCRIPT")) {
      return Warning(line, "<" + key +
                               "> is read only inside a program element: here its "
                               "lines are ignored");
    }
    if (!top && where == Construct::LanguageSection) {
      if (StartsWith(key, "CUSTOM"))
        return Warning(line, "<" + key + "> sets its caption only outside the language section");
      return Warning(line, "unknown interface text key " + Quoted(key) + ": the line is ignored");
    }
    std::string place = top                                  ? "at the top level"
                        : where == Construct::Program        ? "in a program element"
                        : where == Construct::ScreenshotList ? "in a screenshot list"
                        : where == Construct::IconSection    ? "in an icon section"
                                                             : "here";
    Warning(line, Quoted(text) + " means nothing " + place + ": the line is ignored");
  }

  // After loading: categories never closed.
  void Finish() {
    for (const auto& [line, text] : openCategories_)
      Warning(line, "the category " + Quoted(text) + " is not closed with </CATEGORY>");
  }

  EntryLines& Lines(int entry) {
    if (static_cast<size_t>(entry) >= entries_.size())
      entries_.resize(static_cast<size_t>(entry) + 1);
    return entries_[static_cast<size_t>(entry)];
  }
  const std::vector<EntryLines>& Entries() const { return entries_; }
  const std::vector<std::pair<int, int32_t>>& IconUses() const { return iconUses_; }
  const std::vector<std::pair<int, std::string>>& IconFiles() const { return iconFiles_; }
  int ResourceLine() const { return resourceLine_; }

 private:
  struct Open {
    Construct c;
    std::string key;
    int first;
    std::vector<std::pair<int, std::string>> strayClosers;
  };

  // A tagged line's closing tag in other than capitals stays part of the value.
  void CheckClosingTag(int line, Field field, std::string_view value) {
    switch (field) {
      case Field::Size:
      case Field::DiscNo:
      case Field::ArchivePassword:
      case Field::InstallPath:
      case Field::ProgramFile:
      case Field::MoreFile:
      case Field::Screenshot:
      case Field::Picture:
      case Field::NodeIcon:
      case Field::InterfaceText:
        break;
      default:
        return;
    }
    const std::string key(OpeningKey(lastText_));
    if (key.empty()) return;
    for (const char* open : {"</", "<\\"}) {  // FixSlashes turns the one into the other
      const std::string close = open + key + ">";
      if (value.size() >= close.size() &&
          EqualsNoCase(value.substr(value.size() - close.size()), close)) {
        Warning(line, "the closing tag " + std::string(value.substr(value.size() - close.size())) +
                          " is not in capitals: it stays part of the value " + Quoted(value));
        return;
      }
    }
  }

  void CheckPathVariable(int line, std::string_view path, const std::string& what) {
    if (path.empty() || path[0] != '{' || script::StartsWithPathVariable(path)) return;
    size_t close = path.find('}');
    std::string var(path.substr(0, close == std::string_view::npos ? path.size() : close + 1));
    Warning(line, "unknown path variable " + var + " in " + what +
                      ": it stays in the path as "
                      "written");
  }

  void CheckScript(int first, std::string_view script) {
    // The block's lines are joined with CR LF: line i of the text stands on file line first+i.
    size_t pos = 0;
    for (int i = 0; pos <= script.size(); ++i) {
      size_t end = script.find("\r\n", pos);
      std::string line = TrimControl(
          script.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
      pos = end == std::string_view::npos ? script.size() + 1 : end + 2;
      if (line.empty()) continue;
      script::ScriptLineInfo info = script::DescribeScriptLine(line);
      if (!info.known) {
        Warning(first + i, "the script line " + Quoted(line) +
                               " is no command the interpreter knows: it is skipped");
        continue;
      }
      for (const std::string& path : info.paths) CheckPathVariable(first + i, path, "the script");
    }
  }

  void CheckInstallPath(int line, std::string_view path) {
    if (!path.empty() && path[0] == '{') return CheckPathVariable(line, path, "the install path");
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool unc = StartsWith(path, "\\\\");
    if (!drive && !unc)
      Warning(line, "the install path " + Quoted(path) +
                        " is neither absolute nor begins with a path variable");
  }

  const Catalogue& cat_;
  std::vector<LintFinding>& findings_;
  std::string lastText_;
  std::vector<Open> open_;
  std::set<int> strayLines_;
  std::vector<int> programNames_;
  std::vector<std::pair<int, std::string>> openCategories_;
  std::vector<EntryLines> entries_;
  std::vector<std::pair<int, int32_t>> iconUses_;
  std::vector<std::pair<int, std::string>> iconFiles_;
  int currentEntry_ = -1;
  int resourceLine_ = 0;
};

// The resource archive's members, when the catalogue has one.
class Resource {
 public:
  bool Open(const fs::path& file, const std::string& password, std::string* problem) {
    engine_.Unattended = true;
    engine_.ZipFileName = PathUtf8(file);
    engine_.Password = password;
    if (!engine_.Load()) {
      *problem = engine_.ErrMessage();
      return false;
    }
    for (const auto& e : engine_.List()) names_.push_back(e.name);
    if (engine_.ErrCode() != engines::zip::ZipErr::kOk) {
      *problem = engine_.ErrMessage();
      return false;
    }
    std::string failed;
    engine_.OnEntry = [&failed](const engines::zip::EntryResult& r) {
      if (r.status != engines::zip::EntryResult::Status::kOk && failed.empty())
        failed = r.name + ": " + r.message;
    };
    engine_.Test();
    if (!failed.empty()) {
      *problem = failed;
      return false;
    }
    return true;
  }
  // As the ZIP engine finds a member to extract: the name as a pattern, case and slashes free.
  bool Has(const std::string& name) const {
    for (const std::string& n : names_)
      if (engines::zip::MatchEntryPattern(name, n)) return true;
    return false;
  }

 private:
  engines::zip::ZipEngine engine_;
  std::vector<std::string> names_;
};

void CheckFiles(const Catalogue& cat, const Checker& checker, const fs::path& root,
                std::vector<LintFinding>& findings, std::vector<SizeFix>& fixes) {
  auto error = [&](int line, std::string text) {
    findings.push_back({line, true, std::move(text)});
  };
  auto warning = [&](int line, std::string text) {
    findings.push_back({line, false, std::move(text)});
  };
  const catalogue::CatalogueSettings& s = cat.settings;

  // The resource archive, as start-up completes it: a missing one is dropped.
  std::optional<Resource> resource;
  if (!s.ResourceFile.empty()) {
    fs::path file;
    switch (FindOnDisc(root, s.ResourceFile, &file)) {
      case Lookup::Missing:
        warning(checker.ResourceLine(), "the resource archive " + Quoted(s.ResourceFile) +
                                            " is not there: icons and pictures are looked for "
                                            "as plain files");
        break;
      case Lookup::Unknown:
        break;
      case Lookup::Found: {
        std::string problem;
        resource.emplace();
        if (!resource->Open(file, s.ResourcePassword, &problem)) {
          error(checker.ResourceLine(), "the resource archive " + Quoted(s.ResourceFile) +
                                            " cannot be read with its RESOURCEPWD: " + problem);
          resource.reset();
        }
        break;
      }
    }
  }
  auto present = [&](const std::string& name) { return FindOnDisc(root, name) != Lookup::Missing; };

  // Icons: a name that loads nothing takes no place in the list.
  int icons = 0;
  for (const auto& [line, name] : checker.IconFiles()) {
    if (resource ? resource->Has(name) : present(name)) {
      ++icons;
    } else {
      error(line, "the icon file " + Quoted(name) + " is not there" +
                      (resource ? " in the resource archive" : "") +
                      ": every later icon moves up one place");
    }
  }
  for (const auto& [line, index] : checker.IconUses()) {
    if (index >= icons)
      warning(line, "icon " + std::to_string(index) + " is beyond the icon list, which holds " +
                        std::to_string(icons) + (icons == 1 ? " icon" : " icons"));
  }

  std::map<std::pair<std::string, std::string>, PackageResult> tested;
  const std::vector<EntryLines>& lines = checker.Entries();
  for (size_t i = 0; i < cat.MenuData.size() && i < lines.size(); ++i) {
    const MenuDataRec e = cat.MenuData.Get(i);
    const EntryLines& l = lines[i];

    for (const auto& [line, name] : l.screenshots) {
      if (TrimControl(name).empty() || TrimControl(name) == "-") continue;
      if (resource && resource->Has(s.MorePrefix + name)) continue;
      if (catalogue::FilePictureKind(name) == catalogue::PictureKind::None) {
        warning(line, "the screenshot " + Quoted(name) +
                          " is no picture Setup shows (.jpg, .jpeg, .gif, .png or .bmp)");
      } else if (!present(s.MorePrefix + name)) {
        error(line, "the screenshot " + Quoted(s.MorePrefix + name) + " is not there" +
                        (resource ? ", neither in the resource archive" : ""));
      }
    }
    if (e.IsCategory) continue;

    if (!IsNone(e.MoreFile)) {
      const std::string path = s.MorePrefix + e.MoreFile;
      if (resource ? !resource->Has(path) : !present(path))
        error(l.moreFile, "the More file " + Quoted(path) + " is not there" +
                              (resource ? " in the resource archive" : ""));
    }

    const std::optional<int32_t> size = ParseInt32(e.Size);
    if (l.size && !size)
      warning(l.size, "SIZE " + Quoted(e.Size) + " is not a number: the size shows as unknown");
    if (IsNone(e.ProgramFile)) continue;
    const int pgmLine = l.programFile;
    if (e.ProgramFile.size() <= 3) {
      warning(pgmLine,
              "a program file name of three characters or fewer does nothing when "
              "the button is pressed");
      continue;
    }
    const std::string path = s.ArchivePrefix + e.ProgramFile;
    fs::path file;
    Lookup found = FindOnDisc(root, path, &file);
    if (found == Lookup::Missing) {
      error(pgmLine, "the program file " + Quoted(path) + " is not there" +
                         (IsNone(e.DiscNo) ? "" : " (Setup asks for disc " + e.DiscNo + ")"));
      continue;
    }
    if (found == Lookup::Unknown) continue;
    const std::string kind = PackageKind(e.ProgramFile, file);
    if (kind.empty()) continue;  // started through the shell
    auto key = std::make_pair(PathUtf8(file), e.ArchivePassword);
    auto it = tested.find(key);
    if (it == tested.end())
      it = tested.emplace(key, TestPackageFile(file, kind, e.ArchivePassword)).first;
    const PackageResult& r = it->second;
    if (!r.ok) {
      error(pgmLine, "the package " + Quoted(path) + " fails its test" +
                         (IsNone(e.ArchivePassword) ? "" : " with its ARCHIVE_PWD") + ": " +
                         r.problem);
      continue;
    }
    const auto measured = static_cast<int64_t>((r.bytes + 1023) / 1024);
    if (l.size) fixes.push_back({l.size, e.Size, measured});
    if (!l.size) {
      warning(pgmLine,
              "the program has no SIZE line: the size shows as unknown (the package "
              "unpacks to " +
                  std::to_string(measured) + " KB)");
    } else if (size) {
      const int64_t diff = *size > measured ? *size - measured : measured - *size;
      if (diff * 10 > measured || diff > 1024)
        warning(l.size, "SIZE " + std::to_string(*size) + " KB is far from the " +
                            std::to_string(measured) + " KB the package unpacks to");
    }
  }
}

std::string BareName(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

LintReport LintCatalogue(const std::string& path, const std::optional<std::string>& password) {
  LintReport report;
  Catalogue cat;
  Checker checker(cat, report.findings);
  catalogue::LoadHooks hooks;
  hooks.askPassword = [&] { return password.value_or(std::string()); };
  hooks.listener = &checker;
  const std::string name = BareName(path);
  const catalogue::LoadOutcome outcome = catalogue::LoadCatalogueFile(path, name, cat, hooks);
  switch (outcome) {
    case catalogue::LoadOutcome::CannotOpen:
      report.findings.push_back({1, true, catalogue::OutcomeMessage(outcome, name)});
      return report;
    case catalogue::LoadOutcome::NoPassword:
      report.findings.push_back(
          {1, true, "the catalogue is encrypted: give its password with --password"});
      return report;
    case catalogue::LoadOutcome::PasswordInvalid:
      // Setup's judgement: nothing that makes a tree node came out of the decryption.
      report.findings.clear();
      report.findings.push_back({1, true, catalogue::OutcomeMessage(outcome, name)});
      return report;
    case catalogue::LoadOutcome::Empty:
      report.findings.push_back(
          {1, true, "Input file empty!: nothing in the catalogue makes a tree node"});
      break;
    case catalogue::LoadOutcome::Loaded:
      break;
  }
  report.loaded = true;
  checker.Finish();
  fs::path root = U8Path(path).parent_path();
  if (root.empty()) root = ".";
  CheckFiles(cat, checker, root, report.findings, report.sizeFixes);
  std::stable_sort(report.findings.begin(), report.findings.end(),
                   [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
  return report;
}

std::optional<std::string> WriteSizeFixes(const std::string& path,
                                          const std::optional<std::string>& password,
                                          const std::vector<SizeFix>& fixes, const std::string& out,
                                          std::vector<int>* skipped) {
  std::string text;
  if (!ReadWholeFile(path, text)) return "cannot read " + path;
  const bool encrypted = catalogue::IsEncryptedCatalogueName(BareName(path));
  const std::string key = Utf8ToAnsi(password.value_or(std::string()));
  if (encrypted) text = catalogue::DecryptCatalogue(text, key);
  // Where each line ends: at LF in a plain catalogue (up to a character 26), after CR LF in a
  // decrypted one, as the line readers split them.
  const size_t limit = encrypted ? text.size() : std::min(text.size(), text.find('\x1a'));
  const size_t breakLength = encrypted ? 2 : 1;
  std::map<int, const SizeFix*> wanted;
  for (const SizeFix& f : fixes) wanted[f.line] = &f;
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  for (int line = 1; pos < limit; ++line) {
    size_t end = encrypted ? text.find("\r\n", pos) : text.find('\n', pos);
    end = end == std::string::npos || end >= limit ? limit : end;
    std::string raw = text.substr(pos, end - pos);
    if (auto fix = wanted.find(line); fix != wanted.end()) {
      // The value lies between the opening tag and a closing tag in capitals, inside the
      // characters 0-32 that the reader trims.
      size_t b = 0, e = raw.size();
      while (b < e && static_cast<unsigned char>(raw[b]) <= 32) ++b;
      if (line == 1 && raw.compare(b, 3, "\xEF\xBB\xBF") == 0) b += 3;
      while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 32) --e;
      bool done = false;
      if (StartsWithUpper(std::string_view(raw).substr(b), "<SIZE>")) {
        b += 6;
        if (e - b >= 7 && raw.compare(e - 7, 7, "</SIZE>") == 0) e -= 7;
        std::string value = raw.substr(b, e - b);
        value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
        if (catalogue::DecodeEntities(value) == fix->second->value) {
          raw.replace(b, e - b, std::to_string(fix->second->kilobytes));
          done = true;
        }
      }
      if (!done && skipped) skipped->push_back(line);
    }
    result += raw;
    pos = end;
    if (pos < limit) {
      result.append(text, pos, breakLength);
      pos += breakLength;
    }
  }
  result.append(text, limit, std::string::npos);
  if (encrypted) result = catalogue::EncryptCatalogue(result, key);
  if (!WriteWholeFile(out, result)) return "cannot write " + out;
  return std::nullopt;
}

int RunLint(const std::vector<std::string>& args) {
  std::optional<std::string> password, fixOut;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else if (args[i] == "--fix-sizes" && i + 1 < args.size()) {
      fixOut = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) {
    std::fprintf(stderr, "usage: qmtool lint [--password TEXT] [--fix-sizes OUT] CATALOGUE\n");
    return 2;
  }
  const std::string& path = positional[0];
  LintReport report = LintCatalogue(path, password);
  for (const LintFinding& f : report.findings)
    std::printf("%s:%d: %s: %s\n", path.c_str(), f.line, f.error ? "error" : "warning",
                f.text.c_str());
  std::fflush(stdout);
  if (fixOut) {
    if (!report.loaded) {
      std::fprintf(stderr, "qmtool: %s was not written: the catalogue could not be read\n",
                   fixOut->c_str());
      return 2;
    }
    std::vector<int> skipped;
    if (auto problem = WriteSizeFixes(path, password, report.sizeFixes, *fixOut, &skipped)) {
      std::fprintf(stderr, "qmtool: %s\n", problem->c_str());
      return 2;
    }
    for (int line : skipped)
      std::fprintf(stderr, "qmtool: %s:%d: SIZE left as it is: its value is not where its tag is\n",
                   path.c_str(), line);
  }
  return report.ExitStatus();
}

}  // namespace qm::tool
