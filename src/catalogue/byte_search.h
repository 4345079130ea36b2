// Looking at the short texts of a catalogue (lines, values) eight bytes at a time, which for a
// few dozen bytes costs less than a library call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qm::catalogue {

namespace byte_search {
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
inline uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// Nonzero when the word holds a zero byte.
inline uint64_t ZeroByte(uint64_t w) {
  return (w - kOnes) & ~w & kHighs;
}
}  // namespace byte_search

// True when `s` holds `c`.
inline bool HasByte(std::string_view s, char c) {
  using namespace byte_search;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const char* p = s.data();
  const size_t n = s.size();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] == c) return true;
    return false;
  }
  // Whole words, the last one overlapping the one before it.
  for (size_t i = 0; i + 8 < n; i += 8)
    if (ZeroByte(Word(p + i) ^ pattern)) return true;
  return ZeroByte(Word(p + n - 8) ^ pattern) != 0;
}

// True when every byte of `s` is below 128.
inline bool IsAscii(std::string_view s) {
  using namespace byte_search;
  const char* p = s.data();
  const size_t n = s.size();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
  }
  uint64_t high = 0;
  for (size_t i = 0; i + 8 < n; i += 8) high |= Word(p + i);
  return ((high | Word(p + n - 8)) & kHighs) == 0;
}

}  // namespace qm::catalogue
