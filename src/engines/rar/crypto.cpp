#include "engines/rar/crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "base/codepage.h"

namespace qm::engines::rar {

void EnsureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

AesCbcDecryptor::~AesCbcDecryptor() {
  if (handle_) gcry_cipher_close(static_cast<gcry_cipher_hd_t>(handle_));
}

bool AesCbcDecryptor::Init(const uint8_t* key, size_t keyBytes, const uint8_t iv[16]) {
  EnsureGcrypt();
  if (handle_) {
    gcry_cipher_close(static_cast<gcry_cipher_hd_t>(handle_));
    handle_ = nullptr;
  }
  gcry_cipher_hd_t h;
  int algo = keyBytes == 32 ? GCRY_CIPHER_AES256 : GCRY_CIPHER_AES128;
  if (gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_CBC, 0) != 0) return false;
  if (gcry_cipher_setkey(h, key, keyBytes) != 0 || gcry_cipher_setiv(h, iv, 16) != 0) {
    gcry_cipher_close(h);
    return false;
  }
  handle_ = h;
  return true;
}

bool AesCbcDecryptor::Decrypt(uint8_t* data, size_t size) {
  if (!handle_ || size % 16 != 0) return false;
  if (size == 0) return true;
  return gcry_cipher_decrypt(static_cast<gcry_cipher_hd_t>(handle_), data, size, nullptr, 0) == 0;
}

bool DeriveRar5Keys(const std::string& password, const uint8_t salt[16], unsigned lg2Count,
                    Rar5Keys* out) {
  EnsureGcrypt();
  if (lg2Count > 24) return false;
  gcry_mac_hd_t mac;
  if (gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA256, 0, nullptr) != 0) return false;
  // An empty key is not accepted by every HMAC implementation; RAR passwords are never empty.
  if (gcry_mac_setkey(mac, password.data(), password.size()) != 0) {
    gcry_mac_close(mac);
    return false;
  }
  uint8_t u[32], t[32];
  uint8_t first[20];
  std::memcpy(first, salt, 16);
  first[16] = 0;
  first[17] = 0;
  first[18] = 0;
  first[19] = 1;
  size_t len = 32;
  bool ok = gcry_mac_write(mac, first, sizeof first) == 0 && gcry_mac_read(mac, u, &len) == 0;
  std::memcpy(t, u, 32);
  const uint32_t rounds = 1u << lg2Count;
  const uint32_t total = rounds + 32;
  for (uint32_t i = 1; ok && i < total; ++i) {
    if (i == rounds) std::memcpy(out->key, t, 32);
    if (i == rounds + 16) std::memcpy(out->hashKey, t, 32);
    len = 32;
    ok = gcry_mac_reset(mac) == 0 && gcry_mac_write(mac, u, 32) == 0 &&
         gcry_mac_read(mac, u, &len) == 0;
    for (int j = 0; j < 32; ++j) t[j] ^= u[j];
  }
  gcry_mac_close(mac);
  if (!ok) return false;
  std::memset(out->check, 0, 8);
  for (int j = 0; j < 32; ++j) out->check[j % 8] ^= t[j];
  return true;
}

namespace {

bool HmacSha256(const uint8_t key[32], const uint8_t* data, size_t size, uint8_t out[32]) {
  EnsureGcrypt();
  gcry_mac_hd_t mac;
  if (gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA256, 0, nullptr) != 0) return false;
  size_t len = 32;
  bool ok = gcry_mac_setkey(mac, key, 32) == 0 && gcry_mac_write(mac, data, size) == 0 &&
            gcry_mac_read(mac, out, &len) == 0;
  gcry_mac_close(mac);
  return ok;
}

}  // namespace

uint32_t Rar5KeyedCrc(uint32_t crc, const uint8_t hashKey[32]) {
  uint8_t raw[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  uint8_t digest[32];
  if (!HmacSha256(hashKey, raw, 4, digest)) return ~crc;
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r ^= uint32_t(digest[i]) << ((i & 3) * 8);
  return r;
}

void Rar5KeyedHash(uint8_t hash[32], const uint8_t hashKey[32]) {
  uint8_t digest[32];
  if (HmacSha256(hashKey, hash, 32, digest)) {
    std::memcpy(hash, digest, 32);
  } else {
    std::memset(hash, 0, 32);
  }
}

bool Rar5CheckValueIntact(const uint8_t check12[12]) {
  EnsureGcrypt();
  uint8_t digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, check12, 8);
  return std::memcmp(digest, check12 + 8, 4) == 0;
}

bool DeriveRar3Keys(const std::string& password, const uint8_t* salt8, Rar3Keys* out) {
  EnsureGcrypt();
  std::vector<uint8_t> raw;
  for (char32_t cp : Utf8ToCodePoints(password)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      char16_t hi = char16_t(0xd800 + (cp >> 10)), lo = char16_t(0xdc00 + (cp & 0x3ff));
      raw.push_back(uint8_t(hi));
      raw.push_back(uint8_t(hi >> 8));
      raw.push_back(uint8_t(lo));
      raw.push_back(uint8_t(lo >> 8));
    } else {
      raw.push_back(uint8_t(cp));
      raw.push_back(uint8_t(cp >> 8));
    }
  }
  if (salt8) raw.insert(raw.end(), salt8, salt8 + 8);
  gcry_md_hd_t md;
  if (gcry_md_open(&md, GCRY_MD_SHA1, 0) != 0) return false;
  constexpr uint32_t kRounds = 0x40000;
  constexpr uint32_t kStep = kRounds / 16;
  // Rounds are written in batches; the IV takes one byte of the intermediate digest after
  // every kStep-th round.
  std::vector<uint8_t> batch;
  auto append = [&](uint32_t round) {
    batch.insert(batch.end(), raw.begin(), raw.end());
    batch.push_back(uint8_t(round));
    batch.push_back(uint8_t(round >> 8));
    batch.push_back(uint8_t(round >> 16));
  };
  for (uint32_t step = 0; step < 16; ++step) {
    uint32_t round = step * kStep;
    batch.clear();
    append(round);
    gcry_md_write(md, batch.data(), batch.size());
    gcry_md_hd_t copy;
    if (gcry_md_copy(&copy, md) != 0) {
      gcry_md_close(md);
      return false;
    }
    out->iv[step] = gcry_md_read(copy, GCRY_MD_SHA1)[19];
    gcry_md_close(copy);
    batch.clear();
    for (uint32_t r = round + 1; r < round + kStep; ++r) {
      append(r);
      if (batch.size() > 60000) {
        gcry_md_write(md, batch.data(), batch.size());
        batch.clear();
      }
    }
    gcry_md_write(md, batch.data(), batch.size());
  }
  const uint8_t* digest = gcry_md_read(md, GCRY_MD_SHA1);
  // The key is the first four digest words, each stored least significant byte first.
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) out->key[w * 4 + b] = digest[w * 4 + 3 - b];
  }
  gcry_md_close(md);
  return true;
}

}  // namespace qm::engines::rar
