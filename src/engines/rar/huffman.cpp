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

bool ReadCodeLengths(BitInput& in, uint8_t* out, uint32_t total, const uint8_t* previous) {
  uint8_t bcLen[20];
  for (int i = 0; i < 20; ++i) {
    uint32_t len = in.Bits(4);
    if (len == 15) {
      uint32_t zeros = in.Bits(4);
      if (zeros != 0) {
        for (zeros += 2; zeros > 0 && i < 20; --zeros) bcLen[i++] = 0;
        --i;
        continue;
      }
    }
    bcLen[i] = uint8_t(len);
  }
  HuffmanTable bc;
  if (!bc.Build(bcLen, 20)) return false;
  for (uint32_t i = 0; i < total;) {
    in.Fill();
    if (in.Overrun()) return false;
    int n = bc.Decode(in);
    if (n < 0) return false;
    if (n < 16) {
      out[i] = previous ? uint8_t((n + previous[i]) & 0xf) : uint8_t(n);
      ++i;
    } else if (n < 18) {
      uint32_t count = n == 16 ? in.Bits(3) + 3 : in.Bits(7) + 11;
      if (i == 0) return false;
      for (; count > 0 && i < total; --count, ++i) out[i] = out[i - 1];
    } else {
      uint32_t count = n == 18 ? in.Bits(3) + 3 : in.Bits(7) + 11;
      for (; count > 0 && i < total; --count) out[i++] = 0;
    }
  }
  return !in.Overrun();
}

}  // namespace qm::engines::rar
