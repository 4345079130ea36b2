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
    text += DecodeEntities(line);
    if (closed || eof || count >= kMaxBlockLines) break;
    line = reader.ReadQMLine(eof);
  }
  if (lastLine) *lastLine = line;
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

class Loader {
 public:
  Loader(CatalogueReader& reader, Catalogue& cat) : reader_(reader), cat_(cat) {}

  void Run() {
    eof_ = reader_.AtEnd();
    while (!eof_) {
      std::string line = Read();
      while ((line.size() < 2 || line[0] != '<') && !eof_) line = Read();
      TopLevel(line);
    }
  }

 private:
  std::string Read() { return reader_.ReadQMLine(eof_); }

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

  void TopLevel(const std::string& line) {
    std::string up = AsciiUpper(line);
    CatalogueSettings& s = cat_.settings;
    WindowTexts& w = cat_.window;
    if (up == "<PROGRAM>") return Program();
    if (StartsWith(up, "<CATEGORY>")) return Category();
    if (StartsWith(up, "<CATEGORY_DESCR>")) {
      std::string text = DescriptionText(ReadBlock(reader_, "CATEGORY_DESCR", line, eof_));
      if (MenuDataRec* e = Recent()) e->Description = text;
      return;
    }
    if (StartsWith(up, "</CATEGORY>")) {
      if (currentCategory_ >= 0) currentCategory_ = cat_.tree.nodes[currentCategory_].parent;
      return;
    }
    if (StartsWith(up, "<ICON>")) {
      auto v = ParseInt32(GetElementText(line, "ICON"));
      if (!v || recent_ < 0) return;
      if (TreeNode* node = NodeOf(recent_)) node->imageIndex = node->selectedIndex = *v;
      Recent()->IconIndex = *v;
      return;
    }
    if (StartsWith(up, "<ICONEX>")) {
      auto v = ParseInt32(GetElementText(line, "ICONEX"));
      if (v && recent_ >= 0) Recent()->ExpandedIconIndex = *v;
      return;
    }
    if (auto v = GetTagValue(line, "PICTURE")) {
      if (MenuDataRec* e = Recent()) e->Screenshots = std::vector<std::string>{FixSlashes(*v)};
      return;
    }
    if (StartsWith(up, "<TITLE>")) {
      w.titleCaption = DecodeEntities(GetElementText(line, "TITLE"));
      return;
    }
    if (StartsWith(up, "<HANDLE>")) {
      w.handle = DecodeEntities(GetElementText(line, "HANDLE"));
      return;
    }
    if (auto v = GetTagValue(line, "TASKBARNAME"); v && !TrimControl(*v).empty()) {
      w.taskbarName = DecodeEntities(*v);
      return;
    }
    if (StartsWith(up, "<ICONS>")) return Icons(line);
    if (StartsWith(up, "<RESOURCEFILE>")) {
      s.ResourceFile = GetElementText(line, "RESOURCEFILE");
      return;
    }
    if (StartsWith(up, "<RESOURCEPWD>")) {
      s.ResourcePassword = GetElementText(line, "RESOURCEPWD");
      return;
    }
    {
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
        if (auto v = GetTagValue(line, f.key)) {
          s.*f.flag = AsciiUpper(*v) == "YES";
          return;
        }
      }
    }
    if (StartsWith(up, "<MESSAGE")) {
      if (line.size() >= 9 && line[8] >= '1' && line[8] <= '7') {
        int i = line[8] - '1';
        std::string key = "MESSAGE" + std::string(1, line[8]);
        w.messages[i] = DecodeEntities(GetElementText(line, key));
      }
      return;
    }
    if (StartsWith(up, "<ARCHIVEDIR>")) {
      s.ArchiveDir = FixSlashes(GetElementText(line, "ARCHIVEDIR"));
      s.ArchivePrefix = WithBackslash(s.ArchiveDir);
      return;
    }
    if (StartsWith(up, "<MOREDIR>")) {
      s.MoreDir = FixSlashes(GetElementText(line, "MOREDIR"));
      s.MorePrefix = WithBackslash(s.MoreDir);
      return;
    }
    for (const char* key : kCustomKeys) {
      if (auto v = GetTagValue(line, key)) {
        *FindText(cat_.LanguageTexts, key) = DecodeEntities(*v);
        return;
      }
    }
    if (up == "<LANGUAGE>") return Language();
  }

  void Program() {
    MenuDataRec& e = NewEntry(false);
    const int index = recent_;
    while (true) {
      std::string line = Read();
      if (StartsWithUpper(line, "<DESCR>")) {
        e.Description = DescriptionText(ReadBlock(reader_, "DESCR", line, eof_, &line));
      }
      if (StartsWithUpper(line, "<NOTE>")) {
        e.Note = DescriptionText(ReadBlock(reader_, "NOTE", line, eof_, &line));
      }
      ProgramLine(e, index, line);
      if (eof_) return;
      if (AsciiUpper(line) == "</PROGRAM>") return;
    }
  }

  void ProgramLine(MenuDataRec& e, int index, std::string& line) {
    if (auto v = GetTagValue(line, "INSTALLPATH")) {
      e.InstallPath = *v;
    } else if (auto v = GetTagValue(line, "PGMNAME")) {
      e.ProgramFile = FixSlashes(*v);
    } else if (auto v = GetTagValue(line, "MORE")) {
      e.MoreFile = FixSlashes(DecodeEntities(*v));
    } else if (auto v = GetTagValue(line, "CDNO")) {
      e.DiscNo = DecodeEntities(*v);
    } else if (StartsWithUpper(line, "<STARTUPSCRIPT>")) {
      cat_.settings.StartupScript = ReadBlock(reader_, "STARTUPSCRIPT", line, eof_);
    } else if (StartsWithUpper(line, "<EXITSCRIPT>")) {
      cat_.settings.ExitScript = ReadBlock(reader_, "EXITSCRIPT", line, eof_);
    } else if (CustomValue(e, line)) {
    } else if (auto v = GetTagValue(line, "ICON")) {
      auto n = ParseInt32(*v);
      TreeNode* node = NodeOf(index);
      if (n && node) node->imageIndex = node->selectedIndex = *n;
    } else if (StartsWithUpper(line, "<SCREENSHOTS>")) {
      Screenshots(e, line);
    } else if (auto v = GetTagValue(line, "ARCHIVE_PWD")) {
      e.ArchivePassword = DecodeEntities(*v);
    } else if (auto v = GetTagValue(line, "GOBUTTON")) {
      e.ActionCaption = DecodeEntities(*v);
    } else if (auto v = GetTagValue(line, "SIZE")) {
      e.Size = DecodeEntities(*v);
    } else if (auto v = GetTagValue(line, "NAME")) {
      cat_.tree.Add(DecodeEntities(*v), currentCategory_);
    } else if (StartsWithUpper(line, "<SCRIPT>")) {
      e.Script = ReadBlock(reader_, "SCRIPT", line, eof_, &line);
    }
  }

  bool CustomValue(MenuDataRec& e, const std::string& line) {
    std::string* fields[5] = {&e.Custom1, &e.Custom2, &e.Custom3, &e.Custom4, &e.Custom5};
    for (int i = 0; i < 5; ++i) {
      if (auto v = GetTagValue(line, kCustomKeys[i])) {
        *fields[i] = DecodeEntities(*v);
        return true;
      }
    }
    return false;
  }

  // The list takes FILENAME lines from the opening line on, up to a line that is exactly
  // "</SCREENSHOTS>"; `line` ends as the last line read.
  void Screenshots(MenuDataRec& e, std::string& line) {
    e.Screenshots = std::vector<std::string>{};
    while (true) {
      if (auto v = GetTagValue(line, "FILENAME"))
        e.Screenshots->push_back(FixSlashes(DecodeEntities(*v)));
      line = Read();
      if (eof_ || line == "</SCREENSHOTS>") return;
    }
  }

  void Category() {
    std::string nameLine = Read();
    std::string name = DecodeEntities(GetElementText(nameLine, "NAME"));
    NewEntry(true);
    currentCategory_ = cat_.tree.Add(name, currentCategory_);
  }

  void Icons(const std::string& first) {
    std::string line = first.substr(7);
    while (true) {
      if (StartsWithUpper(line, "<NAME>")) {
        std::string name = GetElementText(line, "NAME");
        if (!TrimControl(name).empty()) cat_.window.iconFiles.push_back(name);
      }
      line = Read();
      if (eof_ || line == "</ICONS>") break;
    }
    cat_.window.iconSection = true;
  }

  void Language() {
    std::string line = Read();
    while (true) {
      if (AsciiUpper(line) == "<BUTTON_HINTS>") {
        while (!eof_ && AsciiUpper(line) != "</BUTTON_HINTS>") line = Read();
      } else {
        LanguageLine(line);
      }
      line = Read();
      if (eof_) return;
      if (AsciiUpper(line) == "</LANGUAGE>") return;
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
      auto v = GetTagValue(line, key);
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
};

}  // namespace

void LoadCatalogue(CatalogueReader& reader, Catalogue& cat) {
  Loader(reader, cat).Run();
}

}  // namespace qm::catalogue
