#include "catalogue/loader.h"

#include "base/text.h"
#include "catalogue/markup.h"

namespace qm::catalogue {

namespace {

using Construct = LoadListener::Construct;
using Field = LoadListener::Field;
using Ignored = LoadListener::Ignored;

// ReadBlock, telling `listener` (when there is one) about the block and each further line.
std::string ReadBlockLines(CatalogueReader& reader, std::string_view key,
                           const std::string& firstLine, bool& eof, std::string* lastLine,
                           LoadListener* listener) {
  const int first = reader.LineNumber();
  if (listener) listener->Started(Construct::Block, key, first);
  const size_t n = key.size() + 2;
  std::string close = "</";
  close += key;
  close += '>';
  std::string line = firstLine.size() > n ? firstLine.substr(n) : std::string();
  std::string text;
  bool closed = false;
  for (int count = 1;; ++count) {
    closed = EndsWith(line, close);
    if (closed) line.resize(line.size() - close.size());
    if (count > 1) text += "\r\n";
    if (line.find('&') == std::string::npos) {
      text += line;
    } else {
      text += DecodeEntities(line);
    }
    if (closed || eof || count >= kMaxBlockLines) break;
    reader.ReadQMLine(line, eof);
    if (listener) listener->LineRead(reader.LineNumber(), line);
  }
  if (listener) {
    const LoadListener::End how = closed ? LoadListener::End::Closed
                                  : eof  ? LoadListener::End::EndOfFile
                                         : LoadListener::End::LineLimit;
    listener->Ended(Construct::Block, key, first, reader.LineNumber(), how);
  }
  if (lastLine) *lastLine = std::move(line);
  return text;
}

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
  Loader(CatalogueReader& reader, Catalogue& cat, LoadListener* listener)
      : reader_(reader), cat_(cat), listener_(listener) {}

  void Run() {
    eof_ = reader_.AtEnd();
    std::string line;
    while (!eof_) {
      Read(line);
      while ((line.size() < 2 || line[0] != '<') && !eof_) Read(line);
      if (!TopLevel(line)) IgnoredLine(line, Ignored::NoRule);
    }
  }

 private:
  void Read(std::string& line) {
    reader_.ReadQMLine(line, eof_);
    if (listener_) listener_->LineRead(Line(), line);
  }
  int Line() const { return reader_.LineNumber(); }

  std::string ReadBlock(std::string_view key, const std::string& firstLine,
                        std::string* lastLine = nullptr) {
    return ReadBlockLines(reader_, key, firstLine, eof_, lastLine, listener_);
  }

  void Value(Field field, int entry, std::string_view value) {
    if (listener_) listener_->ValueSet(Line(), field, entry, value);
  }
  void IgnoredLine(const std::string& line, Ignored why) {
    if (listener_ && !line.empty() && line[0] == '<') listener_->LineIgnored(Line(), line, why);
  }
  void Started(Construct c, std::string_view key = {}) {
    if (listener_) listener_->Started(c, key, Line());
  }
  void Ended(Construct c, int first, bool closed) {
    if (listener_)
      listener_->Ended(c, {}, first, Line(),
                       closed ? LoadListener::End::Closed : LoadListener::End::EndOfFile);
  }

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
    if (listener_) listener_->EntryCreated(Line(), recent_, category);
    return e;
  }

  int NewNode(std::string text, bool category) {
    const int node = cat_.tree.Add(std::move(text), currentCategory_);
    if (listener_) listener_->NodeCreated(Line(), node, category);
    return node;
  }

  // The top-level rules, tested in their order. False when none takes the line.
  bool TopLevel(const std::string& line) {
    auto begins = [&](std::string_view upper) { return StartsWithUpper(line, upper); };
    CatalogueSettings& s = cat_.settings;
    WindowTexts& w = cat_.window;
    switch (RuleLetter(line)) {
      case 'P':
        if (EqualsNoCase(line, "<PROGRAM>")) {
          Program();
          return true;
        }
        if (auto v = TagValueView(line, "PICTURE")) {
          if (MenuDataRec* e = Recent()) {
            e->Screenshots = std::vector<std::string>{FixSlashes(*v)};
            Value(Field::Picture, recent_, e->Screenshots->front());
          } else {
            IgnoredLine(line, Ignored::NoEntry);
          }
          return true;
        }
        return false;
      case 'C':
        if (begins("<CATEGORY>")) {
          if (line.size() > 10) IgnoredLine(line, Ignored::TextAfterTag);
          Category();
          return true;
        }
        if (begins("<CATEGORY_DESCR>")) {
          std::string text = DescriptionText(ReadBlock("CATEGORY_DESCR", line));
          if (MenuDataRec* e = Recent()) {
            e->Description = std::move(text);
          } else {
            IgnoredLine(line, Ignored::NoEntry);
          }
          return true;
        }
        for (const char* key : kCustomKeys) {
          if (auto v = TagValueView(line, key)) {
            *FindText(cat_.LanguageTexts, key) = DecodeEntities(*v);
            return true;
          }
        }
        return false;
      case '/':
        if (!begins("</CATEGORY>")) return false;
        if (listener_) listener_->CategoryClosed(Line(), currentCategory_ >= 0);
        if (currentCategory_ >= 0)
          currentCategory_ = cat_.tree.nodes[static_cast<size_t>(currentCategory_)].parent;
        return true;
      case 'I':
        if (begins("<ICON>") || begins("<ICONEX>")) {
          const bool expanded = begins("<ICONEX>");
          std::string_view text = ElementTextView(line, expanded ? "ICONEX" : "ICON");
          auto v = ParseInt32(text);
          if (!v) {
            IgnoredLine(line, Ignored::NotANumber);
          } else if (recent_ < 0) {
            IgnoredLine(line, Ignored::NoEntry);
          } else if (expanded) {
            Recent()->ExpandedIconIndex = *v;
            Value(Field::ExpandedIcon, recent_, text);
          } else {
            if (TreeNode* node = NodeOf(recent_)) node->imageIndex = node->selectedIndex = *v;
            Recent()->IconIndex = *v;
            Value(Field::IconIndex, recent_, text);
          }
          return true;
        }
        if (begins("<ICONS>")) {
          Icons(line);
          return true;
        }
        return false;
      case 'T':
        if (begins("<TITLE>")) {
          w.titleCaption = DecodeEntities(ElementTextView(line, "TITLE"));
          return true;
        }
        if (auto v = TagValueView(line, "TASKBARNAME")) {
          if (!TrimControl(*v).empty()) w.taskbarName = DecodeEntities(*v);
          return true;
        }
        return false;
      case 'H':
        if (!begins("<HANDLE>")) return false;
        w.handle = DecodeEntities(ElementTextView(line, "HANDLE"));
        return true;
      case 'R':
        if (begins("<RESOURCEFILE>")) {
          s.ResourceFile = ElementTextView(line, "RESOURCEFILE");
          Value(Field::ResourceFile, -1, s.ResourceFile);
          return true;
        }
        if (begins("<RESOURCEPWD>")) {
          s.ResourcePassword = ElementTextView(line, "RESOURCEPWD");
          Value(Field::ResourcePassword, -1, s.ResourcePassword);
          return true;
        }
        return false;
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
            return true;
          }
        }
        return false;
      }
      case 'M':
        if (begins("<MESSAGE")) {
          if (line.size() < 9 || line[8] < '1' || line[8] > '7') return false;
          const char key[] = {'M', 'E', 'S', 'S', 'A', 'G', 'E', line[8], '\0'};
          w.messages[line[8] - '1'] = DecodeEntities(ElementTextView(line, key));
          return true;
        }
        if (begins("<MOREDIR>")) {
          s.MoreDir = FixSlashes(ElementTextView(line, "MOREDIR"));
          s.MorePrefix = WithBackslash(s.MoreDir);
          Value(Field::MoreDir, -1, s.MoreDir);
          return true;
        }
        return false;
      case 'A':
        if (!begins("<ARCHIVEDIR>")) return false;
        s.ArchiveDir = FixSlashes(ElementTextView(line, "ARCHIVEDIR"));
        s.ArchivePrefix = WithBackslash(s.ArchiveDir);
        Value(Field::ArchiveDir, -1, s.ArchiveDir);
        return true;
      case 'L':
        if (!EqualsNoCase(line, "<LANGUAGE>")) return false;
        Language();
        return true;
      default:
        return false;
    }
  }

  void Program() {
    const int first = Line();
    Started(Construct::Program);
    MenuDataRec& e = NewEntry(false);
    const int index = recent_;
    std::string& line = programLine_;
    while (true) {
      Read(line);
      bool fromBlock = false;  // the line is what a block left of its last line
      if (StartsWithUpper(line, "<DESCR>")) {
        e.Description = DescriptionText(ReadBlock("DESCR", line, &line));
        fromBlock = true;
      }
      if (StartsWithUpper(line, "<NOTE>")) {
        e.Note = DescriptionText(ReadBlock("NOTE", line, &line));
        fromBlock = true;
      }
      const bool closing = EqualsNoCase(line, "</PROGRAM>");
      if (!ProgramLine(e, index, line) && !fromBlock && !closing)
        IgnoredLine(line, Ignored::NoRule);
      if (eof_ || EqualsNoCase(line, "</PROGRAM>")) {
        Ended(Construct::Program, first, EqualsNoCase(line, "</PROGRAM>"));
        return;
      }
    }
  }

  // The rules inside a program element, tested in their order; the first that matches applies.
  // False when none takes the line.
  bool ProgramLine(MenuDataRec& e, int index, std::string& line) {
    switch (RuleLetter(line)) {
      case 'I':
        if (auto v = TagValueView(line, "INSTALLPATH")) {
          e.InstallPath = *v;
          Value(Field::InstallPath, index, e.InstallPath);
          return true;
        }
        if (auto v = TagValueView(line, "ICON")) {
          auto n = ParseInt32(*v);
          TreeNode* node = NodeOf(index);
          if (!n) {
            IgnoredLine(line, Ignored::NotANumber);
          } else if (!node) {
            IgnoredLine(line, Ignored::NoNode);
          } else {
            node->imageIndex = node->selectedIndex = *n;
            Value(Field::NodeIcon, index, *v);
          }
          return true;
        }
        return false;
      case 'P':
        if (auto v = TagValueView(line, "PGMNAME")) {
          e.ProgramFile = FixSlashes(*v);
          Value(Field::ProgramFile, index, e.ProgramFile);
          return true;
        }
        return false;
      case 'M':
        if (auto v = TagValueView(line, "MORE")) {
          e.MoreFile = FixSlashes(DecodeEntities(*v));
          Value(Field::MoreFile, index, e.MoreFile);
          return true;
        }
        return false;
      case 'C':
        if (auto v = TagValueView(line, "CDNO")) {
          e.DiscNo = DecodeEntities(*v);
          Value(Field::DiscNo, index, e.DiscNo);
          return true;
        }
        return CustomValue(e, line);
      case 'S':
        if (StartsWithUpper(line, "<STARTUPSCRIPT>")) {
          const int first = Line();
          cat_.settings.StartupScript = ReadBlock("STARTUPSCRIPT", line);
          if (listener_)
            listener_->ValueSet(first, Field::StartupScript, -1, cat_.settings.StartupScript);
          return true;
        }
        if (StartsWithUpper(line, "<SCREENSHOTS>")) {
          Screenshots(e, index, line);
          return true;
        }
        if (auto v = TagValueView(line, "SIZE")) {
          e.Size = DecodeEntities(*v);
          Value(Field::Size, index, e.Size);
          return true;
        }
        if (StartsWithUpper(line, "<SCRIPT>")) {
          const int first = Line();
          e.Script = ReadBlock("SCRIPT", line, &line);
          if (listener_) listener_->ValueSet(first, Field::Script, index, e.Script);
          return true;
        }
        return false;
      case 'E':
        if (StartsWithUpper(line, "<EXITSCRIPT>")) {
          const int first = Line();
          cat_.settings.ExitScript = ReadBlock("EXITSCRIPT", line);
          if (listener_)
            listener_->ValueSet(first, Field::ExitScript, -1, cat_.settings.ExitScript);
          return true;
        }
        return false;
      case 'A':
        if (auto v = TagValueView(line, "ARCHIVE_PWD")) {
          e.ArchivePassword = DecodeEntities(*v);
          Value(Field::ArchivePassword, index, e.ArchivePassword);
          return true;
        }
        return false;
      case 'G':
        if (auto v = TagValueView(line, "GOBUTTON")) {
          e.ActionCaption = DecodeEntities(*v);
          return true;
        }
        return false;
      case 'N':
        if (auto v = TagValueView(line, "NAME")) {
          NewNode(DecodeEntities(*v), false);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  bool CustomValue(MenuDataRec& e, const std::string& line) {
    std::string* fields[5] = {&e.Custom1, &e.Custom2, &e.Custom3, &e.Custom4, &e.Custom5};
    for (int i = 0; i < 5; ++i) {
      if (auto v = TagValueView(line, kCustomKeys[i])) {
        *fields[i] = DecodeEntities(*v);
        return true;
      }
    }
    return false;
  }

  // The list takes FILENAME lines from the opening line on, up to a line that is exactly
  // "</SCREENSHOTS>"; `line` ends as the last line read.
  void Screenshots(MenuDataRec& e, int index, std::string& line) {
    const int first = Line();
    Started(Construct::ScreenshotList);
    // The opening line is no FILENAME line: whatever follows the tag on it is not taken.
    if (line.size() > 13) IgnoredLine(line, Ignored::TextAfterTag);
    e.Screenshots = std::vector<std::string>{};
    while (true) {
      if (Line() != first) {
        if (auto v = TagValueView(line, "FILENAME")) {
          e.Screenshots->push_back(FixSlashes(DecodeEntities(*v)));
          Value(Field::Screenshot, index, e.Screenshots->back());
        } else {
          IgnoredLine(line, Ignored::NoRule);
        }
      }
      Read(line);
      if (eof_ || line == "</SCREENSHOTS>") {
        Ended(Construct::ScreenshotList, first, line == "</SCREENSHOTS>");
        return;
      }
    }
  }

  void Category() {
    std::string& nameLine = programLine_;
    Read(nameLine);
    std::string name = DecodeEntities(ElementTextView(nameLine, "NAME"));
    NewEntry(true);
    currentCategory_ = NewNode(std::move(name), true);
  }

  void Icons(const std::string& first) {
    const int firstLine = Line();
    Started(Construct::IconSection);
    std::string line = first.substr(7);
    while (true) {
      if (StartsWithUpper(line, "<NAME>")) {
        std::string name = GetElementText(line, "NAME");
        if (!TrimControl(name).empty()) {
          cat_.window.iconFiles.push_back(name);
          Value(Field::IconFile, -1, name);
        }
      } else {
        IgnoredLine(line, Ignored::NoRule);
      }
      Read(line);
      if (eof_ || line == "</ICONS>") break;
    }
    Ended(Construct::IconSection, firstLine, line == "</ICONS>");
    cat_.window.iconSection = true;
  }

  void Language() {
    const int first = Line();
    Started(Construct::LanguageSection);
    std::string line;
    Read(line);
    while (true) {
      if (EqualsNoCase(line, "<BUTTON_HINTS>")) {
        const int hints = Line();
        Started(Construct::ButtonHints);
        while (!eof_ && !EqualsNoCase(line, "</BUTTON_HINTS>")) Read(line);
        Ended(Construct::ButtonHints, hints, EqualsNoCase(line, "</BUTTON_HINTS>"));
      } else if (!LanguageLine(line)) {
        IgnoredLine(line, Ignored::NoRule);
      }
      Read(line);
      if (eof_ || EqualsNoCase(line, "</LANGUAGE>")) {
        Ended(Construct::LanguageSection, first, EqualsNoCase(line, "</LANGUAGE>"));
        return;
      }
    }
  }

  bool LanguageLine(const std::string& line) {
    WindowTexts& w = cat_.window;
    if (auto v = GetTagValue(line, "EXIT")) {
      w.exitCaption = DecodeEntities(*v);
      Value(Field::InterfaceText, -1, *w.exitCaption);
      return true;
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
      Value(Field::InterfaceText, -1, text);
      return true;
    }
    return false;
  }

  CatalogueReader& reader_;
  Catalogue& cat_;
  LoadListener* listener_;
  bool eof_ = false;
  int recent_ = -1;
  int currentCategory_ = -1;
  std::string programLine_;  // the line buffer of program elements and category names
};

}  // namespace

std::string ReadBlock(CatalogueReader& reader, const std::string& key, const std::string& firstLine,
                      bool& eof, std::string* lastLine) {
  return ReadBlockLines(reader, key, firstLine, eof, lastLine, nullptr);
}

void LoadCatalogue(CatalogueReader& reader, Catalogue& cat, LoadListener* listener) {
  Loader(reader, cat, listener).Run();
}

}  // namespace qm::catalogue
