#include "catalogue/cipher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "catalogue/line_reader.h"

namespace qm::catalogue {
namespace {

// The decryption exactly as the format defines it, re-adding the whole key for every byte.
std::string ReferenceDecrypt(const std::string& stored, std::string key) {
  uint64_t keySum = 0;
  size_t keyPos = 1;  // 1-based
  for (unsigned char c : key) keySum += c;
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    for (unsigned char c : key) keySum += c;
    uint64_t bytesRead = i + 1;
    auto k = static_cast<unsigned char>(key[keyPos - 1]);
    auto c = static_cast<unsigned char>(stored[i]);
    if (c != 0) {
      auto old = static_cast<unsigned char>(key[keyPos - 1]);
      key[keyPos - 1] = static_cast<char>((old + c) % 255);
    }
    unsigned r = static_cast<unsigned>((k + keySum) % 8);
    unsigned char p;
    if (bytesRead % 2 == 1) {
      p = static_cast<unsigned char>(((c << r) | (c >> ((8 - r) % 8))) & 0xFF);
    } else {
      p = static_cast<unsigned char>(((c >> r) | (c << ((8 - r) % 8))) & 0xFF);
    }
    if (r == 0) p = c;
    out.push_back(static_cast<char>(p));
    keyPos = keyPos == key.size() ? 1 : keyPos + 1;
  }
  return out;
}

TEST(CatalogueCipher, MatchesTheDefinitionOnRandomInputs) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::string key(1 + rng() % 24, '\0');
    for (char& c : key) c = static_cast<char>(rng() % 256);
    std::string data(rng() % 3000, '\0');
    // Plenty of zero bytes, which leave the key alone.
    for (char& c : data) c = static_cast<char>(rng() % 4 == 0 ? 0 : rng() % 256);
    ASSERT_EQ(DecryptCatalogue(data, key), ReferenceDecrypt(data, key)) << "round " << round;
  }
}

TEST(CatalogueCipher, EncryptionIsTheInverse) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string key(1 + rng() % 10, '\0');
    for (char& c : key) c = static_cast<char>(1 + rng() % 255);
    std::string plain(rng() % 2000, '\0');
    for (char& c : plain) c = static_cast<char>(rng() % 256);
    std::string stored = EncryptCatalogue(plain, key);
    ASSERT_EQ(DecryptCatalogue(stored, key), plain);
    ASSERT_EQ(ReferenceDecrypt(stored, key), plain);
  }
}

// tests/fixtures/catalogue/known_answer.dat was worked out by hand from the format's rules, so
// a misreading shared by the reader and the reference above cannot pass. Password "Qm" (81,
// 109); the sum starts at 190 and gains the key's current sum before every byte; r is
// (key byte + sum) mod 8; odd bytes are stored rotated right by r, even bytes rotated left:
//
//   byte  key byte  sum   r  plain  stored  key byte after (+ stored, mod 255)
//   1     81        380   5  3C <   E1      51
//   2     109       540   1  41 A   82      239
//   3     51        830   1  3E >   1F      82
//   4     239       1151  6  00     00      239 (a zero leaves it)
//   5     82        1472  2  FF     FF      82 (337 mod 255, not mod 256)
//   6     239       1793  0  0D CR  0D      252
//   7     82        2127  1  0A LF  05      87
TEST(CatalogueCipher, HandMadeFileDecryptsToItsKnownText) {
  std::ifstream in(std::string(QM_FIXTURES_DIR) + "/catalogue/known_answer.dat", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(stored, std::string("\xE1\x82\x1F\x00\xFF\x0D\x05", 7)) << "fixture missing or changed";
  const std::string plain("<A>\0\xFF\r\n", 7);
  EXPECT_EQ(DecryptCatalogue(stored, "Qm"), plain);
  EXPECT_EQ(EncryptCatalogue(plain, "Qm"), stored);
  DecryptingLineSource source(stored, "Qm");
  EXPECT_EQ(source.NextLine(), plain);
  EXPECT_TRUE(source.AtEnd());
}

TEST(CatalogueCipher, ZeroByteDecryptsToZeroAndKeepsTheKey) {
  EXPECT_EQ(DecryptCatalogue(std::string(5, '\0'), "k"), std::string(5, '\0'));
  // With a one-character key, a zero leaves the key byte as it was, so the byte after two
  // zeros is decrypted with the same key byte as a first byte would be (only the running sum
  // and the parity differ, and both are the same again after two bytes).
  CatalogueCipher afterZeros("k");
  afterZeros.DecryptByte(0);
  afterZeros.DecryptByte(0);
  CatalogueCipher afterOther("k");
  afterOther.DecryptByte(0x41);
  afterOther.DecryptByte(0x41);
  // The key byte changed with the non-zero bytes, so the third byte decrypts differently.
  bool differs = false;
  for (int c = 1; c < 256 && !differs; ++c) {
    CatalogueCipher a = afterZeros, b = afterOther;
    differs = a.DecryptByte(static_cast<uint8_t>(c)) != b.DecryptByte(static_cast<uint8_t>(c));
  }
  EXPECT_TRUE(differs);
}

TEST(CatalogueCipher, TrailingBlanksInThePasswordMatter) {
  std::string stored = EncryptCatalogue("<PROGRAM>\r\n", "secret");
  EXPECT_EQ(DecryptCatalogue(stored, "secret"), "<PROGRAM>\r\n");
  EXPECT_NE(DecryptCatalogue(stored, "secret "), "<PROGRAM>\r\n");
}

TEST(DecryptingLineSource, DeliversLinesWithTheirLineBreakAndProgress) {
  std::string plain = std::string(98, 'a') + "\r\n" + std::string(896, 'b') + "\r\nzz";
  ASSERT_EQ(plain.size(), 1000u);
  DecryptingLineSource source(EncryptCatalogue(plain, "pw"), "pw");
  EXPECT_FALSE(source.AtEnd());
  EXPECT_EQ(source.NextLine(), std::string(98, 'a') + "\r\n");
  EXPECT_EQ(source.Progress(), 10);
  EXPECT_EQ(source.NextLine(), std::string(896, 'b') + "\r\n");
  EXPECT_FALSE(source.AtEnd());
  EXPECT_EQ(source.NextLine(), "zz");
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.Progress(), 100);
}

TEST(DecryptingLineSource, EmptyFileIsAtItsEndAtOnce) {
  DecryptingLineSource source("", "pw");
  EXPECT_TRUE(source.AtEnd());
}

}  // namespace
}  // namespace qm::catalogue
