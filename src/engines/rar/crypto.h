// Key derivation and decryption for encrypted RAR archives. The primitives (AES, SHA-1,
// HMAC-SHA256) come from libgcrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm::engines::rar {

// Initialises libgcrypt once; safe to call any number of times.
void EnsureGcrypt();

class AesCbcDecryptor {
 public:
  AesCbcDecryptor() = default;
  ~AesCbcDecryptor();
  AesCbcDecryptor(const AesCbcDecryptor&) = delete;
  AesCbcDecryptor& operator=(const AesCbcDecryptor&) = delete;

  // keyBytes 16 (AES-128) or 32 (AES-256).
  bool Init(const uint8_t* key, size_t keyBytes, const uint8_t iv[16]);
  // `size` must be a multiple of 16.
  bool Decrypt(uint8_t* data, size_t size);

 private:
  void* handle_ = nullptr;
};

// RAR 5: PBKDF2-HMAC-SHA256 over the UTF-8 password with 2^lg2Count rounds gives the AES-256
// key; 16 and 32 rounds more give the checksum key and the password check value.
struct Rar5Keys {
  uint8_t key[32];
  uint8_t hashKey[32];
  uint8_t check[8];
};
bool DeriveRar5Keys(const std::string& password, const uint8_t salt[16], unsigned lg2Count,
                    Rar5Keys* out);
// Checksums of encrypted RAR 5 files are stored keyed with the checksum key.
uint32_t Rar5KeyedCrc(uint32_t crc, const uint8_t hashKey[32]);
void Rar5KeyedHash(uint8_t hash[32], const uint8_t hashKey[32]);
// True when `check12` (8 bytes of check value and 4 bytes of its SHA-256) is consistent.
bool Rar5CheckValueIntact(const uint8_t check12[12]);

// RAR 3/4: AES-128 key and IV from SHA-1 rounds over the UTF-16LE password and the salt.
struct Rar3Keys {
  uint8_t key[16];
  uint8_t iv[16];
};
bool DeriveRar3Keys(const std::string& password, const uint8_t* salt8, Rar3Keys* out);

}  // namespace qm::engines::rar
