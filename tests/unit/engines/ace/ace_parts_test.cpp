#include <gtest/gtest.h>

#include <cstring>

#include "engines/ace/ace2_filters.h"
#include "engines/ace/ace_container.h"
#include "engines/ace/ace_crypt.h"
#include "engines/ace/bit_reader.h"
#include "engines/common/safe_path.h"

namespace qm::engines::ace {
namespace {

TEST(AceVolumes, NextVolumeNamesFollowTheArchiversScheme) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"disc/pkg.ace", "disc/pkg.c00"}, {"PKG.ACE", "PKG.C00"}, {"pkg.c00", "pkg.c01"},
      {"pkg.c09", "pkg.c10"},           {"pkg.C98", "pkg.C99"}, {"pkg.c99", "pkg.d00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathToUtf8(NextVolumePath(PathFromUtf8(c.in))), c.out) << c.in;
  }
}

TEST(AceChecksum, IsTheReflectedCrc32WithoutFinalInversion) {
  const char text[] = "123456789";
  // The common CRC-32 of this text is 0xCBF43926; without the final inversion it is the
  // complement.
  EXPECT_EQ(AceCrc32(kCrcStart, text, std::strlen(text)), ~0xCBF43926u);
  uint32_t split = AceCrc32(AceCrc32(kCrcStart, text, 4), text + 4, 5);
  EXPECT_EQ(split, ~0xCBF43926u);
}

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

TEST(AceHuffman, BuildsTablesAndRefusesImpossibleCodes) {
  // Words are read least significant byte first, bits from the top of each word.
  BytesSource src({0x00, 0x00, 0x00, 0xA0});  // bits 1 0 1 0 ...
  BitReader bits(&src);
  HuffmanTable t;
  const uint8_t widths[] = {2, 1, 2};  // 1 -> "0", then 0 -> "10", 2 -> "11"
  t.Build(widths, 3, 4);
  EXPECT_EQ(t.Decode(bits), 0);  // "10"
  EXPECT_EQ(t.Decode(bits), 0);  // "10"
  EXPECT_EQ(t.Decode(bits), 1);  // "0"

  const uint8_t tooMany[] = {1, 1, 1};
  EXPECT_THROW(t.Build(tooMany, 3, 4), FormatError);
  const uint8_t tooWide[] = {5, 1};
  EXPECT_THROW(t.Build(tooWide, 2, 4), FormatError);

  // A single used symbol still takes one bit; the other half of the table is invalid.
  const uint8_t single[] = {0, 0, 3};
  t.Build(single, 3, 4);
  BytesSource ones({0xFF, 0xFF, 0xFF, 0x7F});  // 0 1 1 ...
  BitReader b2(&ones);
  EXPECT_EQ(t.Decode(b2), 2);
  EXPECT_THROW(t.Decode(b2), FormatError);
}

TEST(AceBits, ReadingFarPastTheEndIsAnError) {
  BytesSource src({1, 2, 3});
  BitReader bits(&src);
  EXPECT_EQ(bits.Get(8), 0u);  // the first word is 0x00030201
  EXPECT_EQ(bits.Get(16), 0x0302u);
  EXPECT_THROW(
      {
        for (int i = 0; i < 10; ++i) bits.Get(32);
      },
      FormatError);
}

TEST(AceDelta, LanesFollowFromDistanceAndLength) {
  // A length that the distance does not divide still works when it is a whole number of lanes
  // of length / distance bytes.
  struct Case {
    uint32_t dist, length, laneLength, lanes;
  } cases[] = {{3, 24, 8, 3}, {4, 10, 2, 5}, {1, 7, 7, 1}, {5, 5, 1, 5}};
  for (const Case& c : cases) {
    DeltaLayout l = DeltaLayoutFor(c.dist, c.length);
    EXPECT_EQ(l.laneLength, c.laneLength) << c.dist << "/" << c.length;
    EXPECT_EQ(l.lanes, c.lanes) << c.dist << "/" << c.length;
  }
}

std::vector<unsigned char> ReadAllFrom(ByteSource& s) {
  std::vector<unsigned char> out;
  unsigned char buf[5];
  while (size_t n = s.Read(buf, sizeof(buf))) out.insert(out.end(), buf, buf + n);
  return out;
}

TEST(AceCrypt, KeyAndCipherGiveTheArchiversResults) {
  // Reference values of the archiver's scheme: the key words for "123456789" and the
  // deciphering of sixteen '7' bytes with it. Standard SHA-1 or standard Blowfish give others.
  const AceKey key = DeriveAceKey("123456789");
  EXPECT_EQ(key, (AceKey{3071200156u, 3325860325u, 4058316933u, 1308772094u, 896611998u}));
  BytesSource sevens(std::vector<unsigned char>(16, '7'));
  DecryptingSource plain(&sevens, key);
  EXPECT_EQ(ReadAllFrom(plain),
            (std::vector<unsigned char>{0x09, 0x5F, 0xD0, 0x61, 0x7D, 0x1D, 0x68, 0xDD, 0x3E, 0x68,
                                        0xE7, 0x56, 0x4A, 0x2A, 0x5F, 0xEA}));

  // Only the first 50 bytes of a password count.
  EXPECT_EQ(DeriveAceKey(std::string(50, 'a')), DeriveAceKey(std::string(70, 'a')));
  EXPECT_NE(DeriveAceKey(std::string(49, 'a')), DeriveAceKey(std::string(50, 'a')));

  // Data that ends inside a cipher block is damaged.
  BytesSource cut(std::vector<unsigned char>(13, '7'));
  DecryptingSource broken(&cut, key);
  EXPECT_THROW(ReadAllFrom(broken), FormatError);
}

}  // namespace
}  // namespace qm::engines::ace
