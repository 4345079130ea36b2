#include "catalogue/loader.h"

#include "base/text.h"
#include "catalogue/byte_search.h"
#include "catalogue/markup.h"

namespace qm::catalogue {

namespace {

using Construct = LoadListener::Construct;
using Field = LoadListener::Field;
using Ignored = LoadListener::Ignored;

// A block's text: a view of a kept line when the block is one line without entities, else the
// lines joined in a buffer of the caller's.
struct BlockText {
  std::string_view text;
  bool kept = false;  // a view of kept bytes, not of the buffer
};

// ReadBlock, telling `listener` (when there is one) about the block and each further line.
// `joined` is the buffer for blocks of several lines.
BlockText ReadBlockLines(CatalogueReader& reader, std::string_view key, std::string_view firstLine,
                         bool& eof, std::string_view* lastLine, LoadListener* listener,
                         std::string& joined) {
  const int first = reader.LineNumber();
  if (listener) listener->Started(Construct::Block, key, first);
  const size_t n = key.size() + 2;
  std::string close = "</";
  close += key;
  close += '>';
  std::string_view line = firstLine.size() > n ? firstLine.substr(n) : std::string_view();
  // The first line stays a view until a second line or an entity needs the buffer.
  std::string_view only;
  bool inBuffer = false;
  bool closed = false;
  for (int count = 1;; ++count) {
    closed = EndsWith(line, close);
    if (closed) line.remove_suffix(close.size());
    const bool plain = !HasByte(line, '&');
    if (count == 1 && plain) {
      only = line;
    } else {
      if (!inBuffer) {
        joined.assign(only);
        inBuffer = true;
      }
      if (count > 1) joined += "\r\n";
      AppendDecoded(joined, line);
    }
    if (closed || eof || count >= kMaxBlockLines) break;
    line = reader.ReadLine(eof);
    if (listener) listener->LineRead(reader.LineNumber(), line);
  }
  if (listener) {
    const LoadListener::End how = closed ? LoadListener::End::Closed
                                  : eof  ? LoadListener::End::EndOfFile
                                         : LoadListener::End::LineLimit;
    listener->Ended(Construct::Block, key, first, reader.LineNumber(), how);
  }
  if (lastLine) *lastLine = line;
  if (inBuffer) return {joined, false};
  return {only, true};
}

const char* const kCustomKeys[5] = {"CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5"};

std::string WithBackslash(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\') return dir;
  return dir + "\\";
}

// The view without characters 0-32 at its end.
std::string_view TrimRightView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// The second character of a line, upper-cased: every rule of the loader names a text that
// begins with "<" and a letter or "/", so a line can only match the rules of its letter. Lines
// that do not begin with "<" give 0.
char RuleLetter(std::string_view line) {
  if (line.size() < 2 || line[0] != '<') return 0;
  const char c = line[1];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Values are views of the lines the reader keeps wherever the catalogue takes them as written;
// only a value that changes (entities decoded, slashes turned, mark-up removed, lines joined)
// is copied, into the same arena, which the catalogue takes over at the end.
class Loader {
 public:
  Loader(CatalogueReader& reader, Catalogue& cat, LoadListener* listener)
      : reader_(reader), kept_(reader.Kept()), cat_(cat), listener_(listener) {}

  void Run() {
    eof_ = reader_.AtEnd();
    std::string_view line;
    while (!eof_) {
      Read(line);
      while ((line.size() < 2 || line[0] != '<') && !eof_) Read(line);
      if (!TopLevel(line)) IgnoredLine(line, Ignored::NoRule);
    }
    cat_.texts->Absorb(std::move(kept_));
  }

 private:
  void Read(std::string_view& line) {
    line = reader_.ReadLine(eof_);
    if (listener_) listener_->LineRead(Line(), line);
  }
  int Line() const { return reader_.LineNumber(); }

  BlockText ReadBlock(std::string_view key, std::string_view firstLine,
                      std::string_view* lastLine = nullptr) {
    return ReadBlockLines(reader_, key, firstLine, eof_, lastLine, listener_, joined_);
  }

  // A value of a kept line, as written.
  static Text Held(std::string_view v) { return TextArena::Held(v); }
  // A block's text as a value.
  Text BlockValue(const BlockText& b) { return b.kept ? Held(b.text) : kept_.Keep(b.text); }
  // The value with its entities decoded.
  Text Decoded(std::string_view v) {
    if (!HasByte(v, '&')) return Held(v);
    return kept_.Keep(DecodeEntities(v));
  }
  // The value with forward slashes turned into backslashes, unless it is an address.
  Text Slashed(Text v) {
    if (!HasByte(v, '/') || KeepsSlashes(v)) return v;
    char* out = kept_.Allocate(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] == '/' ? '\\' : v[i];
    return Held(std::string_view(out, v.size()));
  }
  // A description or note: without blanks and control characters at its end, and without the
  // formatting tags.
  Text DescriptionText(const BlockText& b) {
    const std::string_view text = TrimRightView(b.text);
    if (text.find('<') == std::string_view::npos) return b.kept ? Held(text) : kept_.Keep(text);
    // The tags come out in the block's buffer (where a block of several lines already is).
    if (b.kept) {
      joined_.assign(text);
    } else {
      joined_.resize(text.size());
    }
    StripMarkupIn(joined_);
    if (b.kept && joined_.size() == text.size()) return Held(text);
    return kept_.Keep(joined_);
  }

  void Value(Field field, int entry, std::string_view value) {
    if (listener_) listener_->ValueSet(Line(), field, entry, value);
  }
  void IgnoredLine(std::string_view line, Ignored why) {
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
    // The unknown size names the text MB as it stands when the entry is made.
    if (!unknownSize_) {
      unknownSize_ = kept_.Keep("? " + cat_.LanguageTexts.MB);
      cat_.MenuData.SetUnknownSize(*unknownSize_);
    }
    MenuDataRec& e = cat_.MenuData.AppendNew(category);
    if (listener_) listener_->EntryCreated(Line(), recent_, category);
    return e;
  }

  int NewNode(Text text, bool category) {
    const int node = cat_.tree.Add(text, currentCategory_);
    if (listener_) listener_->NodeCreated(Line(), node, category);
    return node;
  }

  // The top-level rules, tested in their order. False when none takes the line.
  bool TopLevel(std::string_view line) {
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
            const Text file = Slashed(Held(*v));
            e->Screenshots = kept_.KeepList({&file, 1});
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
          const Text text = DescriptionText(ReadBlock("CATEGORY_DESCR", line));
          if (MenuDataRec* e = Recent()) {
            e->Description = text;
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
            if (TreeNode* node = NodeOf(recent_)) node->imageIndex = *v;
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
    std::string_view line;
    while (true) {
      Read(line);
      bool fromBlock = false;  // the line is what a block left of its last line
      if (RuleLetter(line) == 'D' && StartsWithUpper(line, "<DESCR>")) {
        e.Description = DescriptionText(ReadBlock("DESCR", line, &line));
        fromBlock = true;
      }
      if (RuleLetter(line) == 'N' && StartsWithUpper(line, "<NOTE>")) {
        e.Note = DescriptionText(ReadBlock("NOTE", line, &line));
        fromBlock = true;
      }
      // A rule that takes a script block or a screenshot list moves `line` on to its last line.
      const bool taken = ProgramLine(e, index, line);
      const bool closing = EqualsNoCase(line, "</PROGRAM>");
      if (!taken && !fromBlock && !closing) IgnoredLine(line, Ignored::NoRule);
      if (eof_ || closing) {
        Ended(Construct::Program, first, closing);
        return;
      }
    }
  }

  // The rules inside a program element, tested in their order; the first that matches applies.
  // False when none takes the line.
  bool ProgramLine(MenuDataRec& e, int index, std::string_view& line) {
    switch (RuleLetter(line)) {
      case 'I':
        if (auto v = TagValueView(line, "INSTALLPATH")) {
          e.InstallPath = Held(*v);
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
            node->imageIndex = *n;
            Value(Field::NodeIcon, index, *v);
          }
          return true;
        }
        return false;
      case 'P':
        if (auto v = TagValueView(line, "PGMNAME")) {
          e.ProgramFile = Slashed(Held(*v));
          Value(Field::ProgramFile, index, e.ProgramFile);
          return true;
        }
        return false;
      case 'M':
        if (auto v = TagValueView(line, "MORE")) {
          e.MoreFile = Slashed(Decoded(*v));
          Value(Field::MoreFile, index, e.MoreFile);
          return true;
        }
        return false;
      case 'C':
        if (auto v = TagValueView(line, "CDNO")) {
          e.DiscNo = Decoded(*v);
          Value(Field::DiscNo, index, e.DiscNo);
          return true;
        }
        return CustomValue(e, line);
      case 'S':
        if (StartsWithUpper(line, "<STARTUPSCRIPT>")) {
          const int first = Line();
          cat_.settings.StartupScript = ReadBlock("STARTUPSCRIPT", line).text;
          if (listener_)
            listener_->ValueSet(first, Field::StartupScript, -1, cat_.settings.StartupScript);
          return true;
        }
        if (StartsWithUpper(line, "<SCREENSHOTS>")) {
          Screenshots(e, index, line);
          return true;
        }
        if (auto v = TagValueView(line, "SIZE")) {
          e.Size = Decoded(*v);
          Value(Field::Size, index, e.Size);
          return true;
        }
        if (StartsWithUpper(line, "<SCRIPT>")) {
          const int first = Line();
          e.Script = BlockValue(ReadBlock("SCRIPT", line, &line));
          if (listener_) listener_->ValueSet(first, Field::Script, index, e.Script);
          return true;
        }
        return false;
      case 'E':
        if (StartsWithUpper(line, "<EXITSCRIPT>")) {
          const int first = Line();
          cat_.settings.ExitScript = ReadBlock("EXITSCRIPT", line).text;
          if (listener_)
            listener_->ValueSet(first, Field::ExitScript, -1, cat_.settings.ExitScript);
          return true;
        }
        return false;
      case 'A':
        if (auto v = TagValueView(line, "ARCHIVE_PWD")) {
          e.ArchivePassword = Decoded(*v);
          Value(Field::ArchivePassword, index, e.ArchivePassword);
          return true;
        }
        return false;
      case 'G':
        if (auto v = TagValueView(line, "GOBUTTON")) {
          e.ActionCaption = Decoded(*v);
          return true;
        }
        return false;
      case 'N':
        if (auto v = TagValueView(line, "NAME")) {
          NewNode(Decoded(*v), false);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  bool CustomValue(MenuDataRec& e, std::string_view line) {
    Text* fields[5] = {&e.Custom1, &e.Custom2, &e.Custom3, &e.Custom4, &e.Custom5};
    for (int i = 0; i < 5; ++i) {
      if (auto v = TagValueView(line, kCustomKeys[i])) {
        *fields[i] = Decoded(*v);
        return true;
      }
    }
    return false;
  }

  // The list takes FILENAME lines from the opening line on, up to a line that is exactly
  // "</SCREENSHOTS>"; `line` ends as the last line read.
  void Screenshots(MenuDataRec& e, int index, std::string_view& line) {
    const int first = Line();
    Started(Construct::ScreenshotList);
    // The opening line is no FILENAME line: whatever follows the tag on it is not taken.
    if (line.size() > 13) IgnoredLine(line, Ignored::TextAfterTag);
    shots_.clear();
    while (true) {
      if (Line() != first) {
        if (auto v = TagValueView(line, "FILENAME")) {
          shots_.push_back(Slashed(Decoded(*v)));
          Value(Field::Screenshot, index, shots_.back());
        } else {
          IgnoredLine(line, Ignored::NoRule);
        }
      }
      Read(line);
      if (eof_ || line == "</SCREENSHOTS>") {
        e.Screenshots = kept_.KeepList(shots_);
        Ended(Construct::ScreenshotList, first, line == "</SCREENSHOTS>");
        return;
      }
    }
  }

  void Category() {
    std::string_view nameLine;
    Read(nameLine);
    const Text name = Decoded(ElementTextView(nameLine, "NAME"));
    NewEntry(true);
    currentCategory_ = NewNode(name, true);
  }

  void Icons(std::string_view first) {
    const int firstLine = Line();
    Started(Construct::IconSection);
    std::string_view line = first.substr(7);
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
    std::string_view line;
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

  bool LanguageLine(std::string_view line) {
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
      if (key == "MB") unknownSize_.reset();  // later entries name the new text
      if (key == "SEARCHTITLE") w.searchCaption = text;
      if (key == "MAINTITLE") w.headline1 = text;
      if (key == "MAINSUBTITLE") w.headline2 = text;
      Value(Field::InterfaceText, -1, text);
      return true;
    }
    return false;
  }

  CatalogueReader& reader_;
  TextArena& kept_;
  Catalogue& cat_;
  LoadListener* listener_;
  bool eof_ = false;
  int recent_ = -1;
  int currentCategory_ = -1;
  std::string joined_;       // the buffer of blocks of several lines
  std::vector<Text> shots_;  // the screenshot list being read
  // "? " and the text MB, the size of a new entry; made again when the language section sets MB.
  std::optional<Text> unknownSize_;
};

}  // namespace

std::string ReadBlock(CatalogueReader& reader, const std::string& key, const std::string& firstLine,
                      bool& eof, std::string* lastLine) {
  std::string joined;
  std::string_view last;
  std::string text(ReadBlockLines(reader, key, firstLine, eof, &last, nullptr, joined).text);
  if (lastLine) *lastLine = last;
  return text;
}

void LoadCatalogue(CatalogueReader& reader, Catalogue& cat, LoadListener* listener) {
  Loader(reader, cat, listener).Run();
}

}  // namespace qm::catalogue
