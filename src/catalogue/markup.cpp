#include "catalogue/markup.h"

#include <cstdint>
#include <iterator>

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
  // The closing tag is put together on the stack: this runs for most lines of a catalogue.
  char buf[64];
  std::string longer;
  std::string_view close;
  if (key.size() + 3 <= sizeof buf) {
    buf[0] = '<';
    buf[1] = '/';
    key.copy(buf + 2, key.size());
    buf[key.size() + 2] = '>';
    close = std::string_view(buf, key.size() + 3);
  } else {
    longer = Tag(key, true);
    close = longer;
  }
  // The key is in capitals: each "<" is a place the closing tag may begin. One at the very start
  // would leave the value empty, so the search goes on past it.
  for (size_t at = rest.find('<'); at != std::string_view::npos; at = rest.find('<', at + 1))
    if (at > 0 && StartsWithUpper(rest.substr(at), close)) return rest.substr(0, at);
  return {};
}

std::string DecodeEntities(std::string_view text) {
  std::string s;
  AppendDecoded(s, text);
  return s;
}

void AppendDecoded(std::string& out, std::string_view text) {
  // Every entity begins with the only "&" it holds and ends with ";", so no two occurrences
  // overlap and no replacement makes a new one: one pass from the left replaces the same text
  // as a pass for each entity in turn.
  static constexpr std::string_view kEntities[][2] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  out.reserve(out.size() + text.size());
  size_t from = 0;
  for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp)) {
    out.append(text, from, amp - from);
    from = amp;
    ++amp;
    for (const auto& [entity, character] : kEntities) {
      if (text.substr(from, entity.size()) == entity) {
        out += character;
        from += entity.size();
        amp = from;
        break;
      }
    }
  }
  out.append(text, from);
}

bool KeepsSlashes(std::string_view text) {
  return StartsWithUpper(text, "HTTP:") || StartsWith(text, "FTP:");
}

std::string FixSlashes(std::string_view text) {
  if (KeepsSlashes(text)) return std::string(text);
  std::string s(text);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

namespace {

// The first occurrence of `tag` (which begins with "<") in `s` from `from` on. Tags are short:
// they are compared here rather than by a library call for each "<".
size_t FindTag(std::string_view s, std::string_view tag, size_t from = 0) {
  for (size_t i = s.find('<', from); i != std::string_view::npos && i + tag.size() <= s.size();
       i = s.find('<', i + 1)) {
    size_t k = 1;
    while (k < tag.size() && s[i + k] == tag[k]) ++k;
    if (k == tag.size()) return i;
  }
  return std::string_view::npos;
}

// Removes every occurrence of `tag` from `s`, the first at `first`, scanning from the left
// without looking again at the text that closes up behind a removal (as ReplaceAll does).
void EraseAll(std::string& s, std::string_view tag, size_t first) {
  size_t out = first, in = first + tag.size();
  while (in < s.size()) {
    size_t hit = FindTag(s, tag, in);
    if (hit == std::string_view::npos) hit = s.size();
    std::char_traits<char>::move(s.data() + out, s.data() + in, hit - in);
    out += hit - in;
    in = hit == s.size() ? hit : hit + tag.size();
  }
  s.resize(out);
}

// The formatting tags, removed in this order.
constexpr std::string_view kFormattingTags[] = {"<h1>", "</h1>", "<h2>", "</h2>", "<hr/>", "<i>",
                                                "</i>", "<u>",   "</u>", "<b>",   "</b>"};

// The formatting tag at `i` (where a "<" stands), as its place in kFormattingTags, or -1.
int TagAt(std::string_view s, size_t i) {
  const std::string_view rest = s.substr(i);
  const bool closing = rest.size() > 1 && rest[1] == '/';
  const size_t at = closing ? 2 : 1;  // the tag's letter
  if (rest.size() < at + 2) return -1;
  const char letter = rest[at];
  int t = -1;
  switch (letter) {
    case 'h':
      if (rest[at + 1] == '1') t = 0;
      if (rest[at + 1] == '2') t = 2;
      if (t >= 0) {
        if (rest.size() < at + 3 || rest[at + 2] != '>') return -1;
        return closing ? t + 1 : t;
      }
      return !closing && rest.substr(at, 4) == "hr/>" ? 4 : -1;
    case 'i':
      t = 5;
      break;
    case 'u':
      t = 7;
      break;
    case 'b':
      t = 9;
      break;
    default:
      return -1;
  }
  return rest[at + 1] == '>' ? (closing ? t + 1 : t) : -1;
}

// Which of the formatting tags (bits by their order) occur in `s`, found in one pass.
uint32_t TagsIn(std::string_view s) {
  uint32_t found = 0;
  for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1))
    if (const int t = TagAt(s, i); t >= 0) found |= 1u << t;
  return found;
}

}  // namespace

std::string StripMarkup(std::string_view text) {
  std::string s(text);
  StripMarkupIn(s);
  return s;
}

void StripMarkupIn(std::string& s) {
  if (s.find('<') == std::string::npos) return;
  // Tags go in their order, each everywhere at once; the text that closes up behind a removal
  // may hold a later tag, so the tags present are looked for again after each removal.
  uint32_t present = TagsIn(s);
  for (size_t t = 0; t < std::size(kFormattingTags) && present; ++t) {
    if (!(present & (1u << t))) continue;
    EraseAll(s, kFormattingTags[t], FindTag(s, kFormattingTags[t]));
    present = TagsIn(s) & ~((2u << t) - 1);
  }
  while (true) {
    size_t open = FindNoCase(s, "<script");
    if (open == std::string::npos) break;
    size_t close = FindNoCase(s, "</script>", open);
    if (close == std::string::npos) break;
    s.erase(open, close + 9 - open);
  }
}

}  // namespace qm::catalogue
