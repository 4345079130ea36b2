// UTF-8 <-> UTF-16 for the wide-character Win32 API.
#pragma once

#include <string>
#include <string_view>

namespace qm::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace qm::win32
