// Entry names of archives that do not mark them as UTF-8 are in the IBM PC code page 437.
#pragma once

#include <string>
#include <string_view>

namespace qm::engines::zip {

std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace qm::engines::zip
