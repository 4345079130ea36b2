#include "catalogue/dump.h"

#include "base/json.h"
#include "catalogue/startup.h"

namespace qm::catalogue {

namespace {

std::string Bool(bool b) {
  return b ? "true" : "false";
}

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out, const char* indent) : out_(out), indent_(indent) {
    out_ += "{";
  }
  void Raw(const std::string& key, const std::string& value) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    out_ += indent_;
    out_ += "  " + JsonString(key) + ": " + value;
  }
  void Str(const std::string& key, const std::string& value) { Raw(key, JsonString(value)); }
  void Close() { out_ += first_ ? "}" : std::string("\n") + indent_ + "}"; }

 private:
  std::string& out_;
  const char* indent_;
  bool first_ = true;
};

std::string StringArray(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + JsonString(items[i]);
  return s + "]";
}

std::string EntryJson(const MenuDataRec& e) {
  std::string s;
  ObjectWriter w(s, "      ");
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
  w.Raw("Screenshots", e.Screenshots ? StringArray(*e.Screenshots) : "null");
  w.Str("ActionCaption", e.ActionCaption);
  w.Close();
  return s;
}

}  // namespace

std::string DumpCatalogueJson(const Catalogue& cat) {
  const CatalogueSettings& st = cat.settings;
  std::string out;
  ObjectWriter top(out, "");
  top.Raw("encrypted", Bool(st.CatalogueEncrypted));
  top.Str("caption", FinishedCaption(cat));
  top.Str("handle", cat.window.handle);
  top.Str("taskbar", ApplicationTitle(cat));
  top.Raw("messages",
          StringArray(std::vector<std::string>(cat.window.messages, cat.window.messages + 7)));
  top.Raw("icons", StringArray(cat.window.iconFiles));

  std::string settings;
  ObjectWriter s(settings, "  ");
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
  top.Raw("settings", settings);

  std::string texts;
  ObjectWriter t(texts, "  ");
  for (const LanguageKey& k : LanguageKeys()) t.Str(k.key, cat.LanguageTexts.*k.field);
  if (cat.window.exitCaption) t.Str("EXIT", *cat.window.exitCaption);
  t.Close();
  top.Raw("texts", texts);

  std::string nodes = "[";
  for (size_t i = 0; i < cat.tree.nodes.size(); ++i) {
    const TreeNode& n = cat.tree.nodes[i];
    std::string node;
    ObjectWriter w(node, "    ");
    w.Raw("index", std::to_string(i));
    w.Raw("parent", std::to_string(n.parent));
    w.Str("text", n.text);
    w.Raw("image", std::to_string(n.imageIndex));
    const MenuDataRec* e = cat.Entry(static_cast<int>(i));
    w.Raw("entry", e ? EntryJson(*e) : "null");
    w.Close();
    nodes += (i ? ",\n    " : "\n    ") + node;
  }
  nodes += cat.tree.nodes.empty() ? "]" : "\n  ]";
  top.Raw("nodes", nodes);
  top.Close();
  return out + "\n";
}

}  // namespace qm::catalogue
