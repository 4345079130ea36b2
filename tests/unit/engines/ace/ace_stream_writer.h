// Writes compressed ACE data for decoder tests: bits in the archive's order (32-bit
// little-endian words filled from the top), code-width lists, LZ77 blocks of literals, matches
// and mode switches.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "engines/ace/bit_reader.h"

namespace qm::engines::ace::testing {

class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::vector<unsigned char> b) : b_(std::move(b)) {}
  size_t Read(unsigned char* buf, size_t n) override {
    n = std::min(n, b_.size() - pos_);
    std::memcpy(buf, b_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::vector<unsigned char> b_;
  size_t pos_ = 0;
};

class BitWriter {
 public:
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
  }
  void Put(const std::pair<uint32_t, int>& code) { Put(code.first, code.second); }
  // The data written so far, padded to whole words and followed by two zero words.
  std::vector<unsigned char> Bytes() const {
    std::vector<bool> bits = bits_;
    while (bits.size() % 32 != 0) bits.push_back(false);
    bits.insert(bits.end(), 64, false);
    std::vector<unsigned char> out;
    for (size_t i = 0; i < bits.size(); i += 32) {
      uint32_t w = 0;
      for (size_t k = 0; k < 32; ++k) w = (w << 1) | (bits[i + k] ? 1 : 0);
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(w >> (8 * b)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// The code of every symbol of the prefix code the reader builds from `widths`, found by
// decoding every possible bit pattern: symbol -> (code, width).
inline std::map<int, std::pair<uint32_t, int>> CodesOf(const std::vector<uint8_t>& widths,
                                                       int maxWidth) {
  HuffmanTable table;
  table.Build(widths.data(), static_cast<int>(widths.size()), maxWidth);
  std::map<int, std::pair<uint32_t, int>> codes;
  for (uint32_t v = 0; v < (1u << maxWidth); ++v) {
    const uint32_t word = v << (32 - maxWidth);
    BytesSource src({static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                     static_cast<unsigned char>(word >> 16),
                     static_cast<unsigned char>(word >> 24)});
    BitReader bits(&src);
    try {
      const int sym = table.Decode(bits);
      if (!codes.count(sym)) codes[sym] = {v >> (maxWidth - widths[sym]), widths[sym]};
    } catch (const FormatError&) {
    }
  }
  return codes;
}

// Writes a code-width list as the reader expects it (no zero runs; every width stored as the
// difference to the one before) and returns the codes of the resulting prefix code. At least
// two widths must be non-zero.
inline std::map<int, std::pair<uint32_t, int>> WriteWidths(BitWriter& bw,
                                                           const std::vector<uint8_t>& widths,
                                                           int maxWidth) {
  int lo = 99;
  int hi = 0;
  size_t last = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (widths[i] == 0) continue;
    lo = std::min<int>(lo, widths[i]);
    hi = std::max<int>(hi, widths[i]);
    last = i;
  }
  const int lower = lo - 1;
  const int upper = std::max(2, hi - lower + 1);
  std::vector<uint8_t> widthWidths(static_cast<size_t>(upper) + 1, 4);
  bw.Put(static_cast<uint32_t>(last), 9);
  bw.Put(static_cast<uint32_t>(lower), 4);
  bw.Put(static_cast<uint32_t>(upper), 4);
  for (uint8_t w : widthWidths) bw.Put(w, 3);
  auto widthCodes = CodesOf(widthWidths, 7);
  int prev = 0;
  for (size_t i = 0; i <= last; ++i) {
    const int w = widths[i] ? widths[i] - lower : 0;
    const int raw = i == 0 ? w : ((w - prev) % upper + upper) % upper;
    bw.Put(widthCodes.at(raw));
    prev = w;
  }
  std::vector<uint8_t> used(widths.begin(), widths.begin() + static_cast<long>(last) + 1);
  return CodesOf(used, maxWidth);
}

// One item of an LZ77 block.
struct Lz {
  enum Kind { kLiteral, kMatch, kSwitch } kind;
  uint32_t a = 0;  // literal byte, bytes back a match copies from, or mode
  uint32_t b = 0;  // match length, or mode field
  uint32_t c = 0;  // second mode field (delta length)
};
inline Lz Lit(unsigned char c) {
  return {Lz::kLiteral, c};
}
inline Lz Match(uint32_t back, uint32_t len) {
  return {Lz::kMatch, back, len};
}
inline Lz Mode(uint32_t mode, uint32_t field = 0, uint32_t field2 = 0) {
  return {Lz::kSwitch, mode, field, field2};
}
inline std::vector<Lz> Lits(const std::vector<unsigned char>& bytes) {
  std::vector<Lz> v;
  for (unsigned char c : bytes) v.push_back(Lit(c));
  return v;
}

inline void WriteSwitch(BitWriter& bw, const Lz& s) {
  bw.Put(s.a, 8);
  if (s.a == 1) {
    bw.Put(s.b, 8);
    bw.Put(s.c, 17);
  } else if (s.a == 2) {
    bw.Put(s.b, 8);
  }
}

// One LZ77 block of the 2.0 format holding `items`. Matches reach back up to 4 MiB and copy
// 2 to 5 bytes (one more from 257 bytes back, two more from 8193).
inline void WriteLzBlock(BitWriter& bw, const std::vector<Lz>& items) {
  std::vector<uint8_t> main(284, 0);
  for (int i = 0; i < 256; ++i) main[static_cast<size_t>(i)] = 9;
  for (int i = 260; i < 283; ++i) main[static_cast<size_t>(i)] = 8;  // distance widths
  main[283] = 4;
  auto mainCodes = WriteWidths(bw, main, 11);
  std::vector<uint8_t> lengths = {2, 2, 2, 2};
  auto lengthCodes = WriteWidths(bw, lengths, 11);
  bw.Put(static_cast<uint32_t>(items.size()), 15);
  for (const Lz& it : items) {
    switch (it.kind) {
      case Lz::kLiteral:
        bw.Put(mainCodes.at(static_cast<int>(it.a)));
        break;
      case Lz::kMatch: {
        const uint32_t dist = it.a - 1;
        int bits = 0;
        while ((dist >> bits) > 0) ++bits;
        bw.Put(mainCodes.at(260 + bits));
        if (bits >= 2) bw.Put(dist - (1u << (bits - 1)), bits - 1);
        const uint32_t shortest = 2 + (dist > 255 ? 1 : 0) + (dist > 8191 ? 1 : 0);
        bw.Put(lengthCodes.at(static_cast<int>(it.b - shortest)));
        break;
      }
      case Lz::kSwitch:
        bw.Put(mainCodes.at(283));
        WriteSwitch(bw, it);
        break;
    }
  }
}

}  // namespace qm::engines::ace::testing
