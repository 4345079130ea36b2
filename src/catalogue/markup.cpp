#include "catalogue/markup.h"

#include "base/text.h"

namespace qm::catalogue {

namespace {
// "<KEY>" or "</KEY>".
std::string Tag(std::string_view key, bool closing) {
  std::string tag;
  tag.reserve(key.size() + 3);
  tag += closing ? "</" : "<";
  tag += key;
  tag += '>';
  return tag;
}
}  // namespace

std::optional<std::string> GetTagValue(std::string_view line, std::string_view key) {
  if (auto v = TagValueView(line, key)) return std::string(*v);
  return std::nullopt;
}

std::optional<std::string_view> TagValueView(std::string_view line, std::string_view key) {
  // Compared in place: this runs for most keys on every line of a program element.
  const size_t n = key.size() + 2;
  if (line.size() < n || line[0] != '<' || line[n - 1] != '>' ||
      !StartsWithUpper(line.substr(1), key))
    return std::nullopt;
  std::string_view value = line.substr(n);
  const size_t closeLen = key.size() + 3;
  if (value.size() >= closeLen) {
    std::string_view tail = value.substr(value.size() - closeLen);
    if (tail[0] == '<' && tail[1] == '/' && tail.substr(2, key.size()) == key && tail.back() == '>')
      value.remove_suffix(closeLen);
  }
  return value;
}

std::string GetElementText(std::string_view line, std::string_view key) {
  return std::string(ElementTextView(line, key));
}

std::string_view ElementTextView(std::string_view line, std::string_view key) {
  size_t n = key.size() + 2;
  if (line.size() <= n) return {};
  std::string_view rest = line.substr(n);
  std::string close = Tag(key, true);
  size_t from = 0;
  while (true) {
    size_t hit = FindNoCase(rest, close, from);
    if (hit == std::string_view::npos) return {};
    if (hit > 0) return rest.substr(0, hit);
    from = hit + 1;
  }
}

std::string DecodeEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string s = ReplaceAll(text, "&lt;", "<");
  s = ReplaceAll(s, "&gt;", ">");
  s = ReplaceAll(s, "&quot;", "\"");
  s = ReplaceAll(s, "&apos;", "'");
  return ReplaceAll(s, "&amp;", "&");
}

std::string FixSlashes(std::string_view text) {
  if (StartsWithUpper(text, "HTTP:") || StartsWith(text, "FTP:")) return std::string(text);
  std::string s(text);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string StripMarkup(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return std::string(text);
  std::string s(text);
  for (const char* tag :
       {"<h1>", "</h1>", "<h2>", "</h2>", "<hr/>", "<i>", "</i>", "<u>", "</u>", "<b>", "</b>"})
    if (s.find(tag) != std::string::npos) s = ReplaceAll(s, tag, "");
  while (true) {
    size_t open = FindNoCase(s, "<script");
    if (open == std::string::npos) break;
    size_t close = FindNoCase(s, "</script>", open);
    if (close == std::string::npos) break;
    s.erase(open, close + 9 - open);
  }
  return s;
}

}  // namespace qm::catalogue
