// Byte-string helpers shared by every layer. Case folding touches ASCII letters only;
// every other byte (UTF-8 sequences included) is left as it is.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
// ASCII upper case of one character.
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

namespace text_detail {
inline uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// UpperAscii of eight bytes at once.
inline uint64_t UpperWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const uint64_t low7 = w & ~kHighs;
  const uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');    // high bit: 'a' or above
  const uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);  // high bit: above 'z'
  const uint64_t lower = atLeastA & ~aboveZ & ~w & kHighs;  // 'a' to 'z'
  return w - (lower >> 2);                                  // less 0x20 each
}
}  // namespace text_detail

// Inline, and eight characters at a time: the catalogue loader compares every line this way.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8)
    if (text_detail::UpperWord(text_detail::Word(a.data() + i)) !=
        text_detail::UpperWord(text_detail::Word(b.data() + i)))
      return false;
  for (; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}
// True when the first characters of `s`, upper-cased, equal `upperPrefix`.
inline bool StartsWithUpper(std::string_view s, std::string_view upperPrefix) {
  if (s.size() < upperPrefix.size()) return false;
  size_t i = 0;
  for (; i + 8 <= upperPrefix.size(); i += 8)
    if (text_detail::UpperWord(text_detail::Word(s.data() + i)) !=
        text_detail::Word(upperPrefix.data() + i))
      return false;
  for (; i < upperPrefix.size(); ++i)
    if (UpperAscii(s[i]) != upperPrefix[i]) return false;
  return true;
}
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
// Finds `needle` in `hay` from `from` on, comparing ASCII letters without regard to case.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0);

// Removes every character with a code from 0 to 32 at both ends (or only the right end).
std::string TrimControl(std::string_view s);
std::string TrimRightControl(std::string_view s);

// Reads a signed 32-bit integer the way the catalogue writes numbers: leading blanks, an
// optional sign, then decimal digits or hexadecimal digits after "$", "x", "X", "0x" or "0X".
// Anything else, an empty text included, gives no value.
std::optional<int32_t> ParseInt32(std::string_view s);

// Replaces every occurrence of `from` (non-empty) by `to`, scanning left to right without
// rescanning replaced text.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// The shortcut character of a control caption: the UTF-8 character after its first single
// "&" ("&&" stands for an "&" itself). Empty when the caption has none.
std::string ShortcutCharacter(std::string_view caption);

}  // namespace qm
