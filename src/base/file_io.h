// Whole-file reads and writes by UTF-8 path (wide paths on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

std::filesystem::path U8Path(std::string_view utf8);
std::string PathUtf8(const std::filesystem::path& p);

bool ReadWholeFile(std::string_view utf8Path, std::string& out);
bool WriteWholeFile(std::string_view utf8Path, std::string_view data);

}  // namespace qm
