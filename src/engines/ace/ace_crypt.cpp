// Neither primitive here can come from a library: the key is made by the SHA-1 compression
// function alone, over words read little-endian and with the message schedule of SHA-0, and the
// cipher is Blowfish with three S-box words changed. libgcrypt offers the standard algorithms
// only, with no access to their compression step or boxes.
#include "engines/ace/ace_crypt.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qm::engines::ace {

extern const uint32_t kPiFractionWords[18 + 4 * 256];

namespace {

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The words of the first S-box in which the archiver's Blowfish differs from the digits of pi.
struct BoxChange {
  int index;
  uint32_t value;
};
constexpr BoxChange kFirstBoxChanges[] = {
    {48, 0x2DA9C55Du},
    {51, 0x9B87901Eu},
    {139, 0x412C7279u},
};

}  // namespace

AceKey DeriveAceKey(const std::string& password) {
  const size_t len = std::min(password.size(), kPasswordBytesUsed);
  unsigned char block[64] = {};
  std::memcpy(block, password.data(), len);
  block[len] = 0x80;

  uint32_t w[80];
  for (int i = 0; i < 15; ++i) w[i] = Le32(block + 4 * i);
  w[15] = static_cast<uint32_t>(len * 8);
  // The schedule expands without the one-bit rotation that SHA-1 added to SHA-0.
  for (int i = 16; i < 80; ++i) w[i] = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];

  const AceKey init = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint32_t a = init[0], b = init[1], c = init[2], d = init[3], e = init[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f;
    uint32_t k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = std::rotl(a, 5) + f + e + w[i] + k;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  }
  return {a + init[0], b + init[1], c + init[2], d + init[3], e + init[4]};
}

AceBlowfish::AceBlowfish(const AceKey& key) {
  std::memcpy(p_, kPiFractionWords, sizeof(p_));
  std::memcpy(s_, kPiFractionWords + 18, sizeof(s_));
  for (const BoxChange& change : kFirstBoxChanges) s_[0][change.index] = change.value;
  for (int i = 0; i < 18; ++i) p_[i] ^= key[static_cast<size_t>(i) % key.size()];
  // The usual schedule: the boxes are replaced, in order, by the encryption chain of zeros.
  uint32_t l = 0;
  uint32_t r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (auto& box : s_) {
    for (int j = 0; j < 256; j += 2) {
      Encrypt(l, r);
      box[j] = l;
      box[j + 1] = r;
    }
  }
}

uint32_t AceBlowfish::Round(uint32_t x) const {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void AceBlowfish::Encrypt(uint32_t& left, uint32_t& right) const {
  uint32_t l = left;
  uint32_t r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= Round(l);
    r ^= p_[i + 1];
    l ^= Round(r);
  }
  left = r ^ p_[17];
  right = l ^ p_[16];
}

void AceBlowfish::Decrypt(uint32_t& left, uint32_t& right) const {
  uint32_t l = left;
  uint32_t r = right;
  for (int i = 16; i > 0; i -= 2) {
    l ^= p_[i + 1];
    r ^= Round(l);
    r ^= p_[i];
    l ^= Round(r);
  }
  left = r ^ p_[0];
  right = l ^ p_[1];
}

size_t DecryptingSource::Read(unsigned char* buf, size_t n) {
  if (pos_ == len_) {
    // Keep the bytes of an incomplete block and fill up behind them.
    const size_t partial = raw_ - len_;
    std::memmove(buf_, buf_ + len_, partial);
    pos_ = len_ = 0;
    raw_ = partial;
    while (raw_ < sizeof(buf_)) {
      const size_t got = inner_->Read(buf_ + raw_, sizeof(buf_) - raw_);
      if (got == 0) break;
      raw_ += got;
    }
    const size_t whole = raw_ & ~size_t{7};
    if (whole == 0) {
      if (raw_ > 0) throw FormatError("encrypted data ends inside a cipher block");
      return 0;
    }
    for (size_t at = 0; at < whole; at += 8) {
      const uint32_t cl = Le32(buf_ + at);
      const uint32_t cr = Le32(buf_ + at + 4);
      uint32_t l = cl;
      uint32_t r = cr;
      cipher_.Decrypt(l, r);
      PutLe32(buf_ + at, l ^ chainLeft_);
      PutLe32(buf_ + at + 4, r ^ chainRight_);
      chainLeft_ = cl;
      chainRight_ = cr;
    }
    len_ = whole;
  }
  const size_t k = std::min(n, len_ - pos_);
  std::memcpy(buf, buf_ + pos_, k);
  pos_ += k;
  return k;
}

}  // namespace qm::engines::ace
