#include "catalogue/dump.h"

#include "base/json.h"
#include "catalogue/startup.h"

namespace qm::catalogue {

namespace {

const char* Bool(bool b) {
  return b ? "true" : "false";
}

// Collects the text and passes it on in pieces of about 64 KB.
class JsonOut {
 public:
  explicit JsonOut(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    buf_.reserve(kPiece + 4096);
  }
  ~JsonOut() { Flush(); }
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;
  JsonOut& operator<<(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= kPiece) Flush();
    return *this;
  }
  // A JSON string with the text.
  JsonOut& Json(std::string_view text) {
    AppendJsonString(buf_, text);
    if (buf_.size() >= kPiece) Flush();
    return *this;
  }
  void Flush() {
    if (!buf_.empty()) sink_(buf_);
    buf_.clear();
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  const std::function<void(std::string_view)>& sink_;
  std::string buf_;
};

// One JSON object: members on lines of their own, indented two more than the object.
class ObjectWriter {
 public:
  ObjectWriter(JsonOut& out, std::string indent) : out_(out), indent_(std::move(indent)) {
    out_ << "{";
  }
  // Starts a member; its value follows.
  JsonOut& Key(const char* key) {
    out_ << (first_ ? "\n" : ",\n") << indent_ << "  ";
    out_.Json(key) << ": ";
    first_ = false;
    return out_;
  }
  void Raw(const char* key, std::string_view value) { Key(key) << value; }
  void Str(const char* key, std::string_view value) { Key(key).Json(value); }
  void Close() {
    if (first_) {
      out_ << "}";
    } else {
      out_ << "\n" << indent_ << "}";
    }
  }

 private:
  JsonOut& out_;
  std::string indent_;
  bool first_ = true;
};

template <typename It>
void StringArray(JsonOut& out, It begin, It end) {
  out << "[";
  for (It i = begin; i != end; ++i) (out << (i == begin ? "" : ", ")).Json(*i);
  out << "]";
}

void WriteEntry(JsonOut& out, const MenuDataRec& e) {
  ObjectWriter w(out, "      ");
  w.Str("Size", e.Size);
  w.Str("DiscNo", e.DiscNo);
  w.Str("ArchivePassword", e.ArchivePassword);
  w.Str("Description", e.Description);
  w.Str("Note", e.Note);
  w.Str("InstallPath", e.InstallPath);
  w.Str("ProgramFile", e.ProgramFile);
  w.Str("MoreFile", e.MoreFile);
  w.Raw("IsCategory", Bool(e.IsCategory));
  w.Raw("IconIndex", std::to_string(e.IconIndex));
  w.Raw("ExpandedIconIndex", std::to_string(e.ExpandedIconIndex));
  w.Str("Script", e.Script);
  w.Str("Custom1", e.Custom1);
  w.Str("Custom2", e.Custom2);
  w.Str("Custom3", e.Custom3);
  w.Str("Custom4", e.Custom4);
  w.Str("Custom5", e.Custom5);
  if (e.Screenshots) {
    StringArray(w.Key("Screenshots"), e.Screenshots->begin(), e.Screenshots->end());
  } else {
    w.Raw("Screenshots", "null");
  }
  w.Str("ActionCaption", e.ActionCaption);
  w.Close();
}

}  // namespace

void WriteCatalogueJson(const Catalogue& cat, const std::function<void(std::string_view)>& sink) {
  JsonOut out(sink);
  const CatalogueSettings& st = cat.settings;
  ObjectWriter top(out, "");
  top.Raw("encrypted", Bool(st.CatalogueEncrypted));
  top.Str("caption", FinishedCaption(cat));
  top.Str("handle", cat.window.handle);
  top.Str("taskbar", ApplicationTitle(cat));
  StringArray(top.Key("messages"), cat.window.messages, cat.window.messages + 7);
  StringArray(top.Key("icons"), cat.window.iconFiles.begin(), cat.window.iconFiles.end());

  top.Key("settings");
  ObjectWriter s(out, "  ");
  s.Str("ArchiveDir", st.ArchiveDir);
  s.Str("ArchivePrefix", st.ArchivePrefix);
  s.Str("MoreDir", st.MoreDir);
  s.Str("MorePrefix", st.MorePrefix);
  s.Str("ResourceFile", st.ResourceFile);
  s.Raw("ShowCustom1", Bool(st.ShowCustom1));
  s.Raw("ShowCustom2", Bool(st.ShowCustom2));
  s.Raw("ShowCustom3", Bool(st.ShowCustom3));
  s.Raw("ShowCustom4", Bool(st.ShowCustom4));
  s.Raw("ShowCustom5", Bool(st.ShowCustom5));
  s.Raw("ShowDiscNo", Bool(st.ShowDiscNo));
  s.Raw("ShowScreenshots", Bool(st.ShowScreenshots));
  s.Raw("ShowMore", Bool(st.ShowMore));
  s.Str("StartupScript", st.StartupScript);
  s.Str("ExitScript", st.ExitScript);
  s.Close();

  top.Key("texts");
  ObjectWriter t(out, "  ");
  for (const LanguageKey& k : LanguageKeys()) t.Str(k.key, cat.LanguageTexts.*k.field);
  if (cat.window.exitCaption) t.Str("EXIT", *cat.window.exitCaption);
  t.Close();

  top.Key("nodes") << "[";
  for (size_t i = 0; i < cat.tree.nodes.size(); ++i) {
    const TreeNode& n = cat.tree.nodes[i];
    out << (i ? ",\n    " : "\n    ");
    ObjectWriter w(out, "    ");
    w.Raw("index", std::to_string(i));
    w.Raw("parent", std::to_string(n.parent));
    w.Str("text", n.text);
    w.Raw("image", std::to_string(n.imageIndex));
    // Read without keeping a record: the dump goes through every entry.
    if (i < cat.MenuData.size()) {
      w.Key("entry");
      WriteEntry(out, cat.MenuData.Get(i));
    } else {
      w.Raw("entry", "null");
    }
    w.Close();
  }
  out << (cat.tree.nodes.empty() ? "]" : "\n  ]");
  top.Close();
  out << "\n";
}

std::string DumpCatalogueJson(const Catalogue& cat) {
  std::string text;
  WriteCatalogueJson(cat, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace qm::catalogue
