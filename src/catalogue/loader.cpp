#include "catalogue/loader.h"

#include "base/text.h"
#include "catalogue/markup.h"

namespace qm::catalogue {

std::string ReadBlock(CatalogueReader& reader, const std::string& key, const std::string& firstLine,
                      bool& eof, std::string* lastLine) {
  const size_t n = key.size() + 2;
  const std::string close = "</" + key + ">";
  std::string line = firstLine.size() > n ? firstLine.substr(n) : std::string();
  std::string text;
  for (int count = 1;; ++count) {
    bool closed = EndsWith(line, close);
    if (closed) line.resize(line.size() - close.size());
    if (count > 1) text += "\r\n";
    if (line.find('&') == std::string::npos) {
      text += line;
    } else {
      text += DecodeEntities(line);
    }
    if (closed || eof || count >= kMaxBlockLines) break;
    reader.ReadQMLine(line, eof);
  }
  if (lastLine) *lastLine = std::move(line);
  return text;
}

namespace {

const char* const kCustomKeys[5] = {"CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5"};

std::string WithBackslash(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\') return dir;
  return dir + "\\";
}

std::string DescriptionText(const std::string& block) {
  return StripMarkup(TrimRightControl(block));
}

// The second character of a line, upper-cased: every rule of the loader names a text that
// begins with "<" and a letter or "/", so a line can only match the rules of its letter. Lines
// that do not begin with "<" give 0.
char RuleLetter(const std::string& line) {
  if (line.size() < 2 || line[0] != '<') return 0;
  const char c = line[1];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

class Loader {
 public:
  Loader(CatalogueReader& reader, Catalogue& cat) : reader_(reader), cat_(cat) {}

  void Run() {
    eof_ = reader_.AtEnd();
    std::string line;
    while (!eof_) {
      Read(line);
      while ((line.size() < 2 || line[0] != '<') && !eof_) Read(line);
      TopLevel(line);
    }
  }

 private:
  void Read(std::string& line) { reader_.ReadQMLine(line, eof_); }

  MenuDataRec* Recent() {
    return recent_ >= 0 ? &cat_.MenuData[static_cast<size_t>(recent_)] : nullptr;
  }
  TreeNode* NodeOf(int index) {
    if (index < 0 || static_cast<size_t>(index) >= cat_.tree.nodes.size()) return nullptr;
    return &cat_.tree.nodes[static_cast<size_t>(index)];
  }

  MenuDataRec& NewEntry(bool category) {
    ++recent_;
    if (static_cast<size_t>(recent_) >= cat_.MenuDataLength) cat_.MenuDataLength *= 2;
    MenuDataRec& e = cat_.MenuData.emplace_back();
    e.Size = "? " + cat_.LanguageTexts.MB;
    e.DiscNo = "-";
    e.ArchivePassword = category ? "" : "-";
    e.InstallPath = "Temp\\";
    e.ActionCaption = "Install";
    e.IsCategory = category;
    return e;
  }

  // The top-level rules, tested in their order; a line that matches none is ignored.
  void TopLevel(const std::string& line) {
    auto begins = [&](std::string_view upper) { return StartsWithUpper(line, upper); };
    CatalogueSettings& s = cat_.settings;
    WindowTexts& w = cat_.window;
    switch (RuleLetter(line)) {
      case 'P':
        if (EqualsNoCase(line, "<PROGRAM>")) return Program();
        if (auto v = TagValueView(line, "PICTURE")) {
          if (MenuDataRec* e = Recent()) e->Screenshots = std::vector<std::string>{FixSlashes(*v)};
        }
        return;
      case 'C':
        if (begins("<CATEGORY>")) return Category();
        if (begins("<CATEGORY_DESCR>")) {
          std::string text = DescriptionText(ReadBlock(reader_, "CATEGORY_DESCR", line, eof_));
          if (MenuDataRec* e = Recent()) e->Description = std::move(text);
          return;
        }
        for (const char* key : kCustomKeys) {
          if (auto v = TagValueView(line, key)) {
            *FindText(cat_.LanguageTexts, key) = DecodeEntities(*v);
            return;
          }
        }
        return;
      case '/':
        if (begins("</CATEGORY>") && currentCategory_ >= 0)
          currentCategory_ = cat_.tree.nodes[static_cast<size_t>(currentCategory_)].parent;
        return;
      case 'I':
        if (begins("<ICON>")) {
          auto v = ParseInt32(ElementTextView(line, "ICON"));
          if (!v || recent_ < 0) return;
          if (TreeNode* node = NodeOf(recent_)) node->imageIndex = node->selectedIndex = *v;
          Recent()->IconIndex = *v;
          return;
        }
        if (begins("<ICONEX>")) {
          auto v = ParseInt32(ElementTextView(line, "ICONEX"));
          if (v && recent_ >= 0) Recent()->ExpandedIconIndex = *v;
          return;
        }
        if (begins("<ICONS>")) Icons(line);
        return;
      case 'T':
        if (begins("<TITLE>")) {
          w.titleCaption = DecodeEntities(ElementTextView(line, "TITLE"));
        } else if (auto v = TagValueView(line, "TASKBARNAME"); v && !TrimControl(*v).empty()) {
          w.taskbarName = DecodeEntities(*v);
        }
        return;
      case 'H':
        if (begins("<HANDLE>")) w.handle = DecodeEntities(ElementTextView(line, "HANDLE"));
        return;
      case 'R':
        if (begins("<RESOURCEFILE>")) {
          s.ResourceFile = ElementTextView(line, "RESOURCEFILE");
        } else if (begins("<RESOURCEPWD>")) {
          s.ResourcePassword = ElementTextView(line, "RESOURCEPWD");
        }
        return;
      case 'S': {
        struct Flag {
          const char* key;
          bool CatalogueSettings::*flag;
        } flags[] = {{"SHOWCUSTOM1", &CatalogueSettings::ShowCustom1},
                     {"SHOWCUSTOM2", &CatalogueSettings::ShowCustom2},
                     {"SHOWCUSTOM3", &CatalogueSettings::ShowCustom3},
                     {"SHOWCUSTOM4", &CatalogueSettings::ShowCustom4},
                     {"SHOWCUSTOM5", &CatalogueSettings::ShowCustom5},
                     {"SHOWCDNO", &CatalogueSettings::ShowDiscNo},
                     {"SHOWSCREENSHOTS", &CatalogueSettings::ShowScreenshots},
                     {"SHOWMORE", &CatalogueSettings::ShowMore}};
        for (const Flag& f : flags) {
          if (auto v = TagValueView(line, f.key)) {
            s.*f.flag = EqualsNoCase(*v, "YES");
            return;
          }
        }
        return;
      }
      case 'M':
        if (begins("<MESSAGE")) {
          if (line.size() >= 9 && line[8] >= '1' && line[8] <= '7') {
            const char key[] = {'M', 'E', 'S', 'S', 'A', 'G', 'E', line[8], '\0'};
            w.messages[line[8] - '1'] = DecodeEntities(ElementTextView(line, key));
          }
        } else if (begins("<MOREDIR>")) {
          s.MoreDir = FixSlashes(ElementTextView(line, "MOREDIR"));
          s.MorePrefix = WithBackslash(s.MoreDir);
        }
        return;
      case 'A':
        if (begins("<ARCHIVEDIR>")) {
          s.ArchiveDir = FixSlashes(ElementTextView(line, "ARCHIVEDIR"));
          s.ArchivePrefix = WithBackslash(s.ArchiveDir);
        }
        return;
      case 'L':
        if (EqualsNoCase(line, "<LANGUAGE>")) Language();
        return;
      default:
        return;
    }
  }

  void Program() {
    MenuDataRec& e = NewEntry(false);
    const int index = recent_;
    std::string& line = programLine_;
    while (true) {
      Read(line);
      if (StartsWithUpper(line, "<DESCR>")) {
        e.Description = DescriptionText(ReadBlock(reader_, "DESCR", line, eof_, &line));
      }
      if (StartsWithUpper(line, "<NOTE>")) {
        e.Note = DescriptionText(ReadBlock(reader_, "NOTE", line, eof_, &line));
      }
      ProgramLine(e, index, line);
      if (eof_) return;
      if (EqualsNoCase(line, "</PROGRAM>")) return;
    }
  }

  // The rules inside a program element, tested in their order; the first that matches applies.
  void ProgramLine(MenuDataRec& e, int index, std::string& line) {
    switch (RuleLetter(line)) {
      case 'I':
        if (auto v = TagValueView(line, "INSTALLPATH")) {
          e.InstallPath = *v;
        } else if (auto icon = TagValueView(line, "ICON")) {
          auto n = ParseInt32(*icon);
          TreeNode* node = NodeOf(index);
          if (n && node) node->imageIndex = node->selectedIndex = *n;
        }
        return;
      case 'P':
        if (auto v = TagValueView(line, "PGMNAME")) e.ProgramFile = FixSlashes(*v);
        return;
      case 'M':
        if (auto v = TagValueView(line, "MORE")) e.MoreFile = FixSlashes(DecodeEntities(*v));
        return;
      case 'C':
        if (auto v = TagValueView(line, "CDNO")) {
          e.DiscNo = DecodeEntities(*v);
          return;
        }
        CustomValue(e, line);
        return;
      case 'S':
        if (StartsWithUpper(line, "<STARTUPSCRIPT>")) {
          cat_.settings.StartupScript = ReadBlock(reader_, "STARTUPSCRIPT", line, eof_);
        } else if (StartsWithUpper(line, "<SCREENSHOTS>")) {
          Screenshots(e, line);
        } else if (auto v = TagValueView(line, "SIZE")) {
          e.Size = DecodeEntities(*v);
        } else if (StartsWithUpper(line, "<SCRIPT>")) {
          e.Script = ReadBlock(reader_, "SCRIPT", line, eof_, &line);
        }
        return;
      case 'E':
        if (StartsWithUpper(line, "<EXITSCRIPT>"))
          cat_.settings.ExitScript = ReadBlock(reader_, "EXITSCRIPT", line, eof_);
        return;
      case 'A':
        if (auto v = TagValueView(line, "ARCHIVE_PWD")) e.ArchivePassword = DecodeEntities(*v);
        return;
      case 'G':
        if (auto v = TagValueView(line, "GOBUTTON")) e.ActionCaption = DecodeEntities(*v);
        return;
      case 'N':
        if (auto v = TagValueView(line, "NAME"))
          cat_.tree.Add(DecodeEntities(*v), currentCategory_);
        return;
      default:
        return;
    }
  }

  void CustomValue(MenuDataRec& e, const std::string& line) {
    std::string* fields[5] = {&e.Custom1, &e.Custom2, &e.Custom3, &e.Custom4, &e.Custom5};
    for (int i = 0; i < 5; ++i) {
      if (auto v = TagValueView(line, kCustomKeys[i])) {
        *fields[i] = DecodeEntities(*v);
        return;
      }
    }
  }

  // The list takes FILENAME lines from the opening line on, up to a line that is exactly
  // "</SCREENSHOTS>"; `line` ends as the last line read.
  void Screenshots(MenuDataRec& e, std::string& line) {
    e.Screenshots = std::vector<std::string>{};
    while (true) {
      if (auto v = TagValueView(line, "FILENAME"))
        e.Screenshots->push_back(FixSlashes(DecodeEntities(*v)));
      Read(line);
      if (eof_ || line == "</SCREENSHOTS>") return;
    }
  }

  void Category() {
    std::string& nameLine = programLine_;
    Read(nameLine);
    std::string name = DecodeEntities(ElementTextView(nameLine, "NAME"));
    NewEntry(true);
    currentCategory_ = cat_.tree.Add(std::move(name), currentCategory_);
  }

  void Icons(const std::string& first) {
    std::string line = first.substr(7);
    while (true) {
      if (StartsWithUpper(line, "<NAME>")) {
        std::string name = GetElementText(line, "NAME");
        if (!TrimControl(name).empty()) cat_.window.iconFiles.push_back(name);
      }
      Read(line);
      if (eof_ || line == "</ICONS>") break;
    }
    cat_.window.iconSection = true;
  }

  void Language() {
    std::string line;
    Read(line);
    while (true) {
      if (EqualsNoCase(line, "<BUTTON_HINTS>")) {
        while (!eof_ && !EqualsNoCase(line, "</BUTTON_HINTS>")) Read(line);
      } else {
        LanguageLine(line);
      }
      Read(line);
      if (eof_) return;
      if (EqualsNoCase(line, "</LANGUAGE>")) return;
    }
  }

  void LanguageLine(const std::string& line) {
    WindowTexts& w = cat_.window;
    if (auto v = GetTagValue(line, "EXIT")) {
      w.exitCaption = DecodeEntities(*v);
      return;
    }
    for (const LanguageKey& k : LanguageKeys()) {
      std::string_view key = k.key;
      if (StartsWith(key, "CUSTOM")) continue;  // set by the top-level CUSTOMn lines only
      auto v = TagValueView(line, key);
      if (!v) continue;
      std::string text = DecodeEntities(*v);
      cat_.LanguageTexts.*k.field = text;
      if (key == "SEARCHTITLE") w.searchCaption = text;
      if (key == "MAINTITLE") w.headline1 = text;
      if (key == "MAINSUBTITLE") w.headline2 = text;
      return;
    }
  }

  CatalogueReader& reader_;
  Catalogue& cat_;
  bool eof_ = false;
  int recent_ = -1;
  int currentCategory_ = -1;
  std::string programLine_;  // the line buffer of program elements and category names
};

}  // namespace

void LoadCatalogue(CatalogueReader& reader, Catalogue& cat) {
  Loader(reader, cat).Run();
}

}  // namespace qm::catalogue
