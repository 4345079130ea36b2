// Encrypted entries. The packed data of such an entry is enciphered with Blowfish in CBC mode,
// starting from a zero IV at every entry (and running on across the volumes an entry spans).
// The archiver's Blowfish is not the standard cipher: three words of its first S-box differ
// from the published digits, and its 32-bit halves are little-endian words. The 160-bit key
// comes from the password through one application of a variant of the SHA-1 compression
// function. Nothing in the archive checks the password: a wrong one shows as damaged data or a
// checksum that does not match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/ace/ace_error.h"

namespace qm::engines::ace {

using AceKey = std::array<uint32_t, 5>;

// Bytes of a password that take part in the key; the rest is ignored, as the archiver does.
constexpr size_t kPasswordBytesUsed = 50;

// The key for `password` (bytes in the ANSI code page): a block holding the password, a 0x80
// byte and zeros is read as sixteen little-endian words, of which the last is replaced by the
// password's length in bits, and compressed once.
AceKey DeriveAceKey(const std::string& password);

// Blowfish as the archiver has it.
class AceBlowfish {
 public:
  explicit AceBlowfish(const AceKey& key);
  void Encrypt(uint32_t& left, uint32_t& right) const;
  void Decrypt(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t Round(uint32_t x) const;

  uint32_t p_[18];
  uint32_t s_[4][256];
};

// Deciphers the bytes of `inner` as they are read. Throws FormatError when the data ends
// inside a cipher block.
class DecryptingSource : public ByteSource {
 public:
  DecryptingSource(ByteSource* inner, const AceKey& key) : inner_(inner), cipher_(key) {}

  size_t Read(unsigned char* buf, size_t n) override;

 private:
  ByteSource* inner_;
  AceBlowfish cipher_;
  uint32_t chainLeft_ = 0;  // the last cipher block, for the CBC chain
  uint32_t chainRight_ = 0;
  unsigned char buf_[8192];
  // buf_ holds deciphered bytes not yet handed out in [pos_, len_), then the bytes of an
  // incomplete cipher block in [len_, raw_).
  size_t pos_ = 0;
  size_t len_ = 0;
  size_t raw_ = 0;
};

}  // namespace qm::engines::ace
