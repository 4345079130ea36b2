// ACE's entry encryption: Blowfish in CBC mode over 8-byte blocks, keyed from the password
// through SHA-1. The primitives come from libgcrypt.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engines/ace/ace_error.h"

namespace qm::engines::ace {

class EntryCipher {
 public:
  // `password` holds the bytes of the password as the archiver saw them (ANSI).
  explicit EntryCipher(const std::string& password);
  ~EntryCipher();
  EntryCipher(const EntryCipher&) = delete;
  EntryCipher& operator=(const EntryCipher&) = delete;

  // Decrypts `n` bytes (a multiple of 8) in place, continuing the chain of earlier calls.
  void Decrypt(unsigned char* data, size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Hands out the decrypted bytes of an encrypted entry read from `raw`.
class DecryptingSource : public ByteSource {
 public:
  DecryptingSource(ByteSource* raw, EntryCipher* cipher) : raw_(raw), cipher_(cipher) {}
  size_t Read(unsigned char* buf, size_t n) override;

 private:
  ByteSource* raw_;
  EntryCipher* cipher_;
  unsigned char block_[8];
  size_t blockLen_ = 0;  // decrypted bytes waiting in block_
  size_t blockPos_ = 0;
};

}  // namespace qm::engines::ace
