#include "engines/rar/huffman.h"

namespace qm::engines::rar {

bool HuffmanTable::Build(const uint8_t* lengths, int count) {
  if (count > kMaxSymbols) return false;
  uint32_t counts[16] = {};
  for (int i = 0; i < count; ++i) counts[lengths[i] & 15]++;
  counts[0] = 0;
  uint32_t code = 0;  // next code of the current length, right-aligned
  uint32_t index = 0;
  for (int len = 1; len <= 15; ++len) {
    first_[len] = code << (16 - len);
    base_[len] = index;
    code += counts[len];
    if (code > (1u << len)) return false;
    limit_[len] = code << (16 - len);
    index += counts[len];
    code <<= 1;
  }
  limit_[16] = 0x10000;
  // Symbols sorted by code length, then by value.
  uint32_t next[16];
  for (int len = 1; len <= 15; ++len) next[len] = base_[len];
  for (int i = 0; i < count; ++i) {
    int len = lengths[i] & 15;
    if (len != 0) symbols_[next[len]++] = uint16_t(i);
  }
  for (uint32_t q = 0; q < (1u << kQuickBits); ++q) {
    uint32_t v = q << (16 - kQuickBits);
    if (v >= limit_[kQuickBits]) {
      quick_[q] = 0;
      continue;
    }
    int len = 1;
    while (v >= limit_[len]) ++len;
    uint32_t sym = symbols_[base_[len] + ((v - first_[len]) >> (16 - len))];
    quick_[q] = uint16_t((len << 12) | sym);
  }
  return true;
}

}  // namespace qm::engines::rar
