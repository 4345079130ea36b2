// A small writer for JSON text: strings are taken as UTF-8 and escaped as JSON requires.
#pragma once

#include <string>
#include <string_view>

namespace qm {

std::string JsonString(std::string_view utf8);
// Appends JsonString(utf8) to `out`.
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace qm
