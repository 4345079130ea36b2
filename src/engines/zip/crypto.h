// Decryption of ZIP entries: the traditional PKWARE cipher and WinZip AES. The AES and SHA-1
// primitives come from libgcrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::engines::zip {

// Initialises libgcrypt once; safe to call from anywhere, any number of times. False when the
// library cannot be used.
bool EnsureCrypto();

// The traditional PKWARE stream cipher (three keys updated with CRC-32).
class TraditionalCipher {
 public:
  static constexpr size_t kHeaderSize = 12;

  explicit TraditionalCipher(std::string_view password);
  // Decrypts the 12-byte header that precedes the data and returns its last byte, the check
  // byte to compare with the entry's CRC or time.
  uint8_t DecryptHeader(uint8_t* header);
  void Decrypt(uint8_t* data, size_t size);

 private:
  void Update(uint8_t plain);
  uint32_t k0_, k1_, k2_;
};

// WinZip AES (AE-1/AE-2): PBKDF2-HMAC-SHA1 key derivation, AES in counter mode with a
// little-endian counter, and a 10-byte HMAC-SHA1 authentication code over the ciphertext.
class AesDecryptor {
 public:
  static constexpr size_t kAuthCodeSize = 10;
  static constexpr size_t kVerifierSize = 2;
  // strength 1, 2, 3 for AES-128, -192, -256.
  static size_t SaltSize(int strength) { return 4 + 4 * static_cast<size_t>(strength); }

  AesDecryptor() = default;
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Derives the keys from the password and salt; false when the password verifier does not
  // match (wrong password) or the crypto library fails.
  bool Init(int strength, std::string_view password, const uint8_t* salt, const uint8_t* verifier);
  // Authenticates and decrypts the next part of the ciphertext in place.
  void Decrypt(uint8_t* data, size_t size);
  // Compares the authentication code stored after the data with the one computed.
  bool Verify(const uint8_t* authCode);

 private:
  void* cipher_ = nullptr;  // gcry_cipher_hd_t
  void* mac_ = nullptr;     // gcry_md_hd_t
  uint64_t counter_ = 0;
  uint8_t stream_[4096];
  size_t streamPos_ = sizeof(stream_);
};

}  // namespace qm::engines::zip
