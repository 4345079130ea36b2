// Canonical prefix-code decoding table, shared by the RAR 2, 3 and 5 coders. Codes are given
// by their lengths (0 = unused, at most 15 bits); shorter codes come first, and within one
// length the codes follow the symbol order.
#pragma once

#include <cstdint>

#include "engines/rar/bit_input.h"

namespace qm::engines::rar {

class HuffmanTable {
 public:
  static constexpr int kMaxSymbols = 512;

  // Returns false when the lengths describe more codes than the code space holds.
  bool Build(const uint8_t* lengths, int count);

  // Next symbol, or -1 for a bit pattern that is no code of this table.
  int Decode(BitInput& in) const {
    uint32_t v = in.Peek16();
    if (v < limit_[kQuickBits]) {
      uint16_t e = quick_[v >> (16 - kQuickBits)];
      in.Skip(e >> 12);
      return e & 0xfff;
    }
    int len = kQuickBits + 1;
    while (len <= 15 && v >= limit_[len]) ++len;
    if (len > 15) return -1;
    in.Skip(len);
    return symbols_[base_[len] + ((v - first_[len]) >> (16 - len))];
  }

 private:
  static constexpr int kQuickBits = 10;
  uint32_t limit_[17] = {};  // codes of length <= l are left-aligned below limit_[l]
  uint32_t first_[17] = {};  // first left-aligned code of length l
  uint32_t base_[17] = {};   // index in symbols_ of the first symbol of length l
  uint16_t symbols_[kMaxSymbols] = {};
  uint16_t quick_[1 << kQuickBits] = {};
};

// Reads the code lengths of a RAR 3 or RAR 5 table block: first the 20 lengths of the
// bit-length code (4 bits each, 15 followed by a zero count as a run of zeros), then `total`
// lengths coded with it (16/17 repeat the previous length, 18/19 give zeros). With `previous`,
// a coded length is added to the previous table's length modulo 16 (RAR 3). Returns false on
// malformed or truncated input.
bool ReadCodeLengths(BitInput& in, uint8_t* out, uint32_t total, const uint8_t* previous);

}  // namespace qm::engines::rar
