#include "engines/zip/crypto.h"

#include <gcrypt.h>
#include <zlib.h>

#include <cstring>
#include <mutex>

namespace qm::engines::zip {

bool EnsureCrypto() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // Another part of the program may have initialised the library already.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ok = true;
      return;
    }
    if (!gcry_check_version(GCRYPT_VERSION)) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ok = true;
  });
  return ok;
}

namespace {

const z_crc_t* CrcTable() {
  static const z_crc_t* table = get_crc_table();
  return table;
}

inline uint32_t CrcStep(uint32_t crc, uint8_t b) {
  return CrcTable()[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

TraditionalCipher::TraditionalCipher(std::string_view password)
    : k0_(0x12345678), k1_(0x23456789), k2_(0x34567890) {
  for (char c : password) Update(static_cast<uint8_t>(c));
}

void TraditionalCipher::Update(uint8_t plain) {
  k0_ = CrcStep(k0_, plain);
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  k2_ = CrcStep(k2_, static_cast<uint8_t>(k1_ >> 24));
}

uint8_t TraditionalCipher::DecryptHeader(uint8_t* header) {
  Decrypt(header, kHeaderSize);
  return header[kHeaderSize - 1];
}

void TraditionalCipher::Decrypt(uint8_t* data, size_t size) {
  const z_crc_t* table = CrcTable();
  uint32_t k0 = k0_, k1 = k1_, k2 = k2_;
  for (size_t i = 0; i < size; ++i) {
    uint32_t t = (k2 | 2) & 0xFFFF;
    uint8_t plain = data[i] ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    data[i] = plain;
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  k0_ = k0;
  k1_ = k1;
  k2_ = k2;
}

AesDecryptor::~AesDecryptor() {
  if (cipher_) gcry_cipher_close(static_cast<gcry_cipher_hd_t>(cipher_));
  if (mac_) gcry_md_close(static_cast<gcry_md_hd_t>(mac_));
}

bool AesDecryptor::Init(int strength, std::string_view password, const uint8_t* salt,
                        const uint8_t* verifier) {
  if (strength < 1 || strength > 3 || !EnsureCrypto()) return false;
  const size_t keyLen = 8 + 8 * static_cast<size_t>(strength);
  uint8_t derived[2 * 32 + kVerifierSize];
  const size_t derivedLen = 2 * keyLen + kVerifierSize;
  if (gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt,
                      SaltSize(strength), 1000, derivedLen, derived) != 0)
    return false;
  if (std::memcmp(derived + 2 * keyLen, verifier, kVerifierSize) != 0) return false;

  static const int kAlgos[] = {GCRY_CIPHER_AES128, GCRY_CIPHER_AES192, GCRY_CIPHER_AES256};
  gcry_cipher_hd_t cipher = nullptr;
  if (gcry_cipher_open(&cipher, kAlgos[strength - 1], GCRY_CIPHER_MODE_ECB, 0) != 0) return false;
  cipher_ = cipher;
  if (gcry_cipher_setkey(cipher, derived, keyLen) != 0) return false;
  gcry_md_hd_t mac = nullptr;
  if (gcry_md_open(&mac, GCRY_MD_SHA1, GCRY_MD_FLAG_HMAC) != 0) return false;
  mac_ = mac;
  if (gcry_md_setkey(mac, derived + keyLen, keyLen) != 0) return false;
  counter_ = 0;
  streamPos_ = sizeof(stream_);
  return true;
}

void AesDecryptor::Decrypt(uint8_t* data, size_t size) {
  gcry_md_write(static_cast<gcry_md_hd_t>(mac_), data, size);
  auto cipher = static_cast<gcry_cipher_hd_t>(cipher_);
  size_t i = 0;
  while (i < size) {
    if (streamPos_ == sizeof(stream_)) {
      // Key stream for the next counter values: AES of (counter as 64-bit little-endian,
      // zero upper half), the counter starting at 1.
      for (size_t b = 0; b < sizeof(stream_); b += 16) {
        uint64_t c = ++counter_;
        for (int k = 0; k < 8; ++k) stream_[b + k] = static_cast<uint8_t>(c >> (8 * k));
        std::memset(stream_ + b + 8, 0, 8);
      }
      gcry_cipher_encrypt(cipher, stream_, sizeof(stream_), nullptr, 0);
      streamPos_ = 0;
    }
    size_t n = std::min(size - i, sizeof(stream_) - streamPos_);
    for (size_t k = 0; k < n; ++k) data[i + k] ^= stream_[streamPos_ + k];
    i += n;
    streamPos_ += n;
  }
}

bool AesDecryptor::Verify(const uint8_t* authCode) {
  const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(mac_), GCRY_MD_SHA1);
  return digest && std::memcmp(digest, authCode, kAuthCodeSize) == 0;
}

}  // namespace qm::engines::zip
