#include "base/file_io.h"

#include <fstream>
#include <iterator>

namespace qm {

std::filesystem::path U8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathUtf8(const std::filesystem::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

bool ReadWholeFile(std::string_view utf8Path, std::string& out) {
  std::ifstream in(U8Path(utf8Path), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(std::string_view utf8Path, std::string_view data) {
  std::ofstream out(U8Path(utf8Path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace qm
