#include "catalogue/markup.h"

#include "base/text.h"

namespace qm::catalogue {

std::optional<std::string> GetTagValue(std::string_view line, std::string_view key) {
  std::string open = "<" + std::string(key) + ">";
  if (!StartsWithUpper(line, open)) return std::nullopt;
  std::string_view value = line.substr(open.size());
  std::string close = "</" + std::string(key) + ">";
  if (EndsWith(value, close)) value.remove_suffix(close.size());
  return std::string(value);
}

std::string GetElementText(std::string_view line, std::string_view key) {
  size_t n = key.size() + 2;
  if (line.size() <= n) return {};
  std::string_view rest = line.substr(n);
  std::string close = "</" + std::string(key) + ">";
  size_t from = 0;
  while (true) {
    size_t hit = FindNoCase(rest, close, from);
    if (hit == std::string_view::npos) return {};
    if (hit > 0) return std::string(rest.substr(0, hit));
    from = hit + 1;
  }
}

std::string DecodeEntities(std::string_view text) {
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
    s = ReplaceAll(s, tag, "");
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
