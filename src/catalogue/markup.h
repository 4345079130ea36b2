// Reading values out of catalogue lines, and the filters applied to them. A line handed to
// these functions has already been trimmed by the line reader. Keys are given in capitals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::catalogue {

// Tagged line: when the line begins with the key's opening tag (any case), the rest of the
// line; a closing tag at its very end is removed only when spelled in capitals.
std::optional<std::string> GetTagValue(std::string_view line, std::string_view key);
// The same as a view into `line`.
std::optional<std::string_view> TagValueView(std::string_view line, std::string_view key);

// Enclosed element: drops the opening tag's length from the line without looking at it and
// returns the text before the key's closing tag (any case). When that text would be empty the
// search goes on to the next closing tag. Without a closing tag the value is empty.
std::string GetElementText(std::string_view line, std::string_view key);
// The same as a view into `line`.
std::string_view ElementTextView(std::string_view line, std::string_view key);

// The five character entities, replaced in a fixed order, "&amp;" last.
std::string DecodeEntities(std::string_view text);
// Appends DecodeEntities(text) to `out`.
void AppendDecoded(std::string& out, std::string_view text);

// Forward slashes become backslashes unless the text is an "HTTP:" or "FTP:" address.
std::string FixSlashes(std::string_view text);
// True for such an address, whose slashes FixSlashes leaves as they are.
bool KeepsSlashes(std::string_view text);

// Removes the simple formatting tags and <script> sections from a description.
std::string StripMarkup(std::string_view text);
// The same in place.
void StripMarkupIn(std::string& text);

}  // namespace qm::catalogue
