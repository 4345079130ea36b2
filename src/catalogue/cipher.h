// The .dat catalogue cipher: every byte is rotated by an amount that depends on the password
// and on everything read before it, and the password itself changes with the encrypted bytes.
// There is no header or checksum; a wrong password simply yields unreadable text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::catalogue {

class CatalogueCipher {
 public:
  // `key` is the password's bytes in the ANSI code page, exactly as typed (not trimmed).
  explicit CatalogueCipher(std::string key);

  uint8_t DecryptByte(uint8_t stored);
  uint8_t EncryptByte(uint8_t plain);
  uint64_t BytesDone() const { return bytesDone_; }

 private:
  // Advances the running sum and returns the rotation for the next byte.
  unsigned NextRotation(uint8_t& keyByteBefore);
  // Lets the key evolve with the stored byte, then moves to the next key position.
  void Evolve(uint8_t stored);

  std::string key_;
  size_t keyPos_ = 0;       // 0-based position in the key
  uint64_t keySum_ = 0;     // running sum, wraps at 2^64
  uint64_t keyTotal_ = 0;   // sum of the current key bytes, kept up to date as they change
  uint64_t bytesDone_ = 0;  // bytes consumed so far
};

std::string EncryptCatalogue(std::string_view plain, std::string_view key);
std::string DecryptCatalogue(std::string_view stored, std::string_view key);

}  // namespace qm::catalogue
