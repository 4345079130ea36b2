// The entry decoder on compressed data written by the tests: the 2.0 filters (delta spans and
// x86 operands) are undone on the bytes handed out while the dictionary keeps the bytes as
// compressed, mode switches take effect where the format puts them, stored entries feed the
// dictionary, and damaged streams end in an error.
#include <gtest/gtest.h>

#include <string>

#include "engines/ace/ace_container.h"
#include "engines/ace/entry_decoder.h"
#include "unit/engines/ace/ace_stream_writer.h"

namespace qm::engines::ace {
namespace {

using namespace testing;
using Bytes = std::vector<unsigned char>;

// Decodes one entry, reading it in pieces of `piece` bytes.
Bytes DecodeEntry(EntryDecoder& dec, Bytes data, size_t size, size_t piece = 4096,
                  uint8_t method = kMethodBlocked) {
  BytesSource src(std::move(data));
  dec.BeginEntry(&src, size, method, 20);
  Bytes out(size);
  size_t got = 0;
  while (got < size) {
    const size_t k = dec.Read(out.data() + got, std::min(piece, size - got));
    if (k == 0) break;
    got += k;
  }
  out.resize(got);
  return out;
}

Bytes Stream(const std::vector<Lz>& items) {
  BitWriter bw;
  WriteLzBlock(bw, items);
  return bw.Bytes();
}

std::vector<Lz> operator+(std::vector<Lz> a, const std::vector<Lz>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the compressor stores for a delta span: the bytes regrouped into `dist` lanes (byte k
// of lane j is byte k * dist + j), then each stored as its difference to the byte stored
// before it, the first to `carry` (the last byte stored for the previous span).
Bytes DeltaEncode(const Bytes& original, size_t dist, unsigned char& carry) {
  Bytes lanes;
  for (size_t lane = 0; lane < dist; ++lane) {
    for (size_t i = lane; i < original.size(); i += dist) lanes.push_back(original[i]);
  }
  Bytes stored;
  for (unsigned char c : lanes) {
    stored.push_back(static_cast<unsigned char>(c - carry));
    carry = c;
  }
  return stored;
}

Bytes Sequence(size_t n, unsigned char start, unsigned char step) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(start + step * i));
  return b;
}

const size_t kPieces[] = {1, 3, 7, 4096};

TEST(AceDecoder, DeltaSpansAreRestoredButMatchesCopyTheStoredBytes) {
  const Bytes first = Sequence(24, 10, 7);
  const Bytes second = Sequence(24, 200, 13);
  unsigned char carry = 0;
  const Bytes stored1 = DeltaEncode(first, 3, carry);
  // The second span follows without a new switch and continues the running difference.
  const Bytes stored2 = DeltaEncode(second, 3, carry);
  const Bytes stream = Stream(std::vector<Lz>{Mode(1, 3, 24)} + Lits(stored1) + Lits(stored2) +
                              std::vector<Lz>{Mode(0), Match(48, 5)});
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), stored1.begin(), stored1.begin() + 5);
  for (size_t piece : kPieces) {
    EntryDecoder dec;
    EXPECT_EQ(DecodeEntry(dec, stream, expected.size(), piece), expected) << piece;
  }
}

TEST(AceDecoder, SwitchInsideADeltaSpanTakesEffectAtItsEnd) {
  const Bytes original = {1, 2, 3, 4, 5, 6};
  unsigned char carry = 0;
  const Bytes stored = DeltaEncode(original, 2, carry);
  const std::vector<Lz> items =
      std::vector<Lz>{Mode(1, 2, 6)} + Lits(Bytes(stored.begin(), stored.begin() + 2)) +
      std::vector<Lz>{Mode(0)} + Lits(Bytes(stored.begin() + 2, stored.end())) +
      std::vector<Lz>{Lit('x')};
  EntryDecoder dec;
  EXPECT_EQ(DecodeEntry(dec, Stream(items), 7), (Bytes{1, 2, 3, 4, 5, 6, 'x'}));
}

TEST(AceDecoder, X86OperandsAreRestoredOnOutput) {
  // As stored: absolute targets. Handed out: targets relative to the opcode's offset in the
  // entry, 32-bit for calls under variant 1, 16-bit for calls under variant 0 and for jumps.
  const Bytes variant1 = {
      0x90, 0x90, 0x90, 0x90,        // 0
      0xE8, 0x40, 0x00, 0x00, 0x00,  // 4: call, 0x40 - 4
      0xE9, 0x20, 0x00,              // 9: jump, two operand bytes only
      0xE8, 0x00, 0x01, 0x00, 0x00,  // 12: so this call is seen: 0x100 - 12
      0xE9, 0x05, 0x00,              // 17: 0x0005 - 17 wraps within 16 bits
      0x90, 0x90, 0x90, 0x90, 0x90,  // 20
  };
  const Bytes variant0 = {
      0xE8, 0x30, 0x00,              // 25: call with a 16-bit operand, 0x30 - 25
      0xE8, 0x00, 0x00, 0x00, 0x00,  // 28: 0x0000 - 28; the last two bytes are not operand
      0x90, 0x90, 0x90,              // 33
      0xE8, 0x11, 0x22, 0x33,        // 36: the span ends within its four bytes: kept
  };
  const Bytes plain = {0xE8, 0x01, 0x00, 0x00, 0x00};  // 40: plain LZ77 again
  const std::vector<Lz> items = std::vector<Lz>{Mode(2, 1)} + Lits(variant1) +
                                std::vector<Lz>{Mode(2, 0)} + Lits(variant0) +
                                std::vector<Lz>{Mode(0)} + Lits(plain) +
                                std::vector<Lz>{Match(41, 5)};  // copies offset 4 as stored
  const Bytes expected = {
      0x90, 0x90, 0x90, 0x90, 0xE8, 0x3C, 0x00, 0x00, 0x00, 0xE9, 0x17, 0x00, 0xE8,
      0xF4, 0x00, 0x00, 0x00, 0xE9, 0xF4, 0xFF, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8,
      0x17, 0x00, 0xE8, 0xE4, 0xFF, 0x00, 0x00, 0x90, 0x90, 0x90, 0xE8, 0x11, 0x22,
      0x33, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xE8, 0x40, 0x00, 0x00, 0x00,
  };
  for (size_t piece : kPieces) {
    EntryDecoder dec;
    EXPECT_EQ(DecodeEntry(dec, Stream(items), expected.size(), piece), expected) << piece;
  }
}

TEST(AceDecoder, X86InstructionAcrossAVariantChangeTakesTheNewVariant) {
  // The four bytes after the call at 3 end in the span that follows the switch at 6, whose
  // variant has 16-bit call operands: 0x0001 - 3, the bytes after it untouched.
  const std::vector<Lz> items = std::vector<Lz>{Mode(2, 1)} +
                                Lits({0x90, 0x90, 0x90, 0xE8, 0x01, 0x00}) +
                                std::vector<Lz>{Mode(2, 0)} + Lits({0x00, 0x00, 0x90, 0x90});
  EntryDecoder dec;
  EXPECT_EQ(DecodeEntry(dec, Stream(items), 10),
            (Bytes{0x90, 0x90, 0x90, 0xE8, 0xFE, 0xFF, 0x00, 0x00, 0x90, 0x90}));
}

TEST(AceDecoder, PictureLinesDecodeAsAnIndependentDecoderHasThem) {
  // Lines of 7 bytes in 3 planes (the width need not be a multiple of the planes), the later
  // planes coded relative to the one before, the pixel codes taken from a fixed bit sequence.
  // The expected bytes were produced by another implementation of the format from this
  // stream.
  BitWriter bw;
  WriteLzBlock(bw, {Lit('P'), Mode(7)});
  bw.Put(7, 12);  // width: 12 low bits, no unary part
  bw.Put(0, 1);
  bw.Put(3, 2);  // planes: 2 low bits, no unary part
  bw.Put(0, 1);
  uint32_t x = 3;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    bw.Put((x >> 16) & 1, 1);
  }
  const Bytes expected = {0x50, 0x03, 0xFD, 0x02, 0xFE, 0x00, 0x0D, 0x0F, 0xEC, 0xFD,
                          0x0A, 0xF7, 0xF6, 0x0D, 0x19, 0xF3, 0x02, 0x18, 0xF7, 0xF8,
                          0x0C, 0x16, 0xE3, 0xED, 0x15, 0xE1, 0xE9, 0x0A, 0x22};
  for (size_t piece : kPieces) {
    EntryDecoder dec;
    EXPECT_EQ(DecodeEntry(dec, bw.Bytes(), expected.size(), piece), expected) << piece;
  }
}

TEST(AceDecoder, StoredEntriesFeedTheDictionaryOfLaterEntries) {
  EntryDecoder dec;
  const std::string text = "hello, world";
  EXPECT_EQ(DecodeEntry(dec, Bytes(text.begin(), text.end()), text.size(), 5, kMethodStored),
            Bytes(text.begin(), text.end()));
  EXPECT_EQ(DecodeEntry(dec, Stream({Match(12, 5)}), 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST(AceDecoder, DistancesLongerThanTheDictionaryReachIntoItsOlderContent) {
  // Damaged data: with a 1 MiB dictionary, a match 1 MiB + 1 back starts one byte before
  // the current position in the ring, overlapping what it writes.
  EntryDecoder dec;
  const Bytes out = DecodeEntry(
      dec, Stream(Lits({'a', 'b', 'c'}) + std::vector<Lz>{Match((1u << 20) + 1, 6)}), 9);
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 'c', 'c', 'c', 'c', 'c', 'c'}));
}

TEST(AceDecoder, DamagedStreamsEndInAnError) {
  struct Case {
    const char* what;
    std::vector<Lz> items;
    size_t size;
    bool unsupported;
  } cases[] = {
      {"match past the end of the entry", Lits({'a', 'b', 'c'}) + std::vector<Lz>{Match(3, 5)}, 5,
       false},
      {"match past the end of a delta span",
       std::vector<Lz>{Mode(1, 1, 4)} + Lits({1, 2}) + std::vector<Lz>{Match(2, 4)}, 8, false},
      {"delta span past the end of the entry", std::vector<Lz>{Mode(1, 2, 8)} + Lits({1, 2, 3}), 3,
       false},
      {"delta distance 0", std::vector<Lz>{Mode(1, 0, 8)} + Lits({1, 2}), 2, false},
      {"delta span shorter than its distance", std::vector<Lz>{Mode(1, 4, 3)} + Lits({1, 2, 3}), 3,
       false},
      {"delta span not in whole lanes", std::vector<Lz>{Mode(1, 3, 10)} + Lits({1, 2}), 2, false},
      {"two switches inside one delta span",
       std::vector<Lz>{Mode(1, 1, 4), Lit(1), Mode(0), Lit(2), Mode(0), Lit(3), Lit(4)}, 4, false},
      {"unknown mode", std::vector<Lz>{Lit(1), Mode(9), Lit(2)}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryDecoder dec;
    if (c.unsupported) {
      EXPECT_THROW(DecodeEntry(dec, Stream(c.items), c.size), UnsupportedMethod);
    } else {
      EXPECT_THROW(DecodeEntry(dec, Stream(c.items), c.size), FormatError);
    }
  }
}

}  // namespace
}  // namespace qm::engines::ace
