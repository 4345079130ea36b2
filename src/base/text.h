// Byte-string helpers shared by every layer. Case folding touches ASCII letters only;
// every other byte (UTF-8 sequences included) is left as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// True when the first characters of `s`, upper-cased, equal `upperPrefix`.
bool StartsWithUpper(std::string_view s, std::string_view upperPrefix);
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
