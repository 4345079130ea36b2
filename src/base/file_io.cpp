#include "base/file_io.h"

#include <cstdint>
#include <fstream>

namespace qm {

std::filesystem::path U8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathUtf8(const std::filesystem::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

bool ReadWholeFile(std::string_view utf8Path, std::string& out) {
  const std::filesystem::path path = U8Path(utf8Path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.clear();
  // The size as a hint (a pipe has none); what is read is what counts.
  std::error_code ec;
  if (std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size < SIZE_MAX)
    out.reserve(static_cast<size_t>(size));
  char piece[64 * 1024];
  while (in.read(piece, sizeof piece) || in.gcount() > 0)
    out.append(piece, static_cast<size_t>(in.gcount()));
  return !in.bad();
}

bool WriteWholeFile(std::string_view utf8Path, std::string_view data) {
  std::ofstream out(U8Path(utf8Path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace qm
