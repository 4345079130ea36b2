// Bit input for the ACE decoders. Compressed data is a sequence of 32-bit little-endian
// words whose bits are taken from the most significant end first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/ace/ace_error.h"

namespace qm::engines::ace {

class BitReader {
 public:
  explicit BitReader(ByteSource* source) : source_(source) {}

  // The next `n` bits (1 to 32) without consuming them.
  uint32_t Peek(int n) {
    if (avail_ < n) Refill();
    return static_cast<uint32_t>(window_ >> (64 - n));
  }
  void Skip(int n) {
    if (avail_ < n) Refill();
    window_ <<= n;
    avail_ -= n;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }

 private:
  void Refill();
  uint32_t NextWord();

  ByteSource* source_;
  uint64_t window_ = 0;  // unread bits, aligned to the top
  int avail_ = 0;
  unsigned char buf_[16384];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
  int wordsPastEnd_ = 0;
};

// A prefix code as ACE builds it: codes are handed out from the shortest width up, and a
// table indexed by the next `maxWidth` bits gives the symbol.
class HuffmanTable {
 public:
  // Builds the table; throws FormatError when the widths cannot form a code.
  void Build(const uint8_t* widths, int count, int maxWidth);
  int Decode(BitReader& bits) const {
    uint16_t sym = table_[bits.Peek(maxWidth_)];
    if (sym == kInvalid) throw FormatError("invalid code in compressed data");
    bits.Skip(widths_[sym]);
    return sym;
  }
  bool Empty() const { return table_.empty(); }

 private:
  static constexpr uint16_t kInvalid = 0xFFFF;
  int maxWidth_ = 0;
  std::vector<uint16_t> table_;
  std::vector<uint8_t> widths_;
};

// Reads a code-width list as stored before each block and builds `table` from it. Symbols run
// from 0 to at most `maxSymbol`.
void ReadCodeWidths(BitReader& bits, int maxWidth, int maxSymbol, HuffmanTable& table);

}  // namespace qm::engines::ace
