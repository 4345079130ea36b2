// Conversions between the system's ANSI code page and UTF-8. On Windows the ANSI code page
// is the system's; native builds use Windows-1252 in its place.
#pragma once

#include <string>
#include <string_view>

namespace qm {

std::string AnsiToUtf8(std::string_view ansi);
// Characters that the code page cannot hold become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// Decodes UTF-8 into code points; malformed bytes become U+FFFD. Shared by the converters.
std::u32string Utf8ToCodePoints(std::string_view utf8);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace qm
