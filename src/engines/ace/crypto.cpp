#include "engines/ace/crypto.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qm::engines::ace {

namespace {

void InitGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

struct EntryCipher::Impl {
  gcry_cipher_hd_t hd = nullptr;
  unsigned char iv[8] = {0};
};

EntryCipher::EntryCipher(const std::string& password) : impl_(std::make_unique<Impl>()) {
  InitGcrypt();
  unsigned char key[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, key, password.data(), password.size());
  if (gcry_cipher_open(&impl_->hd, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
      gcry_cipher_setkey(impl_->hd, key, sizeof(key)) != 0) {
    throw FormatError("cannot set up decryption");
  }
}

EntryCipher::~EntryCipher() {
  if (impl_->hd) gcry_cipher_close(impl_->hd);
}

void EntryCipher::Decrypt(unsigned char* data, size_t n) {
  for (size_t off = 0; off + 8 <= n; off += 8) {
    unsigned char* b = data + off;
    unsigned char saved[8];
    std::memcpy(saved, b, 8);
    gcry_cipher_decrypt(impl_->hd, b, 8, nullptr, 0);
    for (int i = 0; i < 8; ++i) b[i] ^= impl_->iv[i];
    std::memcpy(impl_->iv, saved, 8);
  }
}

size_t DecryptingSource::Read(unsigned char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (blockPos_ < blockLen_) {
      size_t k = std::min(n - done, blockLen_ - blockPos_);
      std::memcpy(buf + done, block_ + blockPos_, k);
      blockPos_ += k;
      done += k;
      continue;
    }
    // Decrypt whole blocks straight into the caller's buffer, a partial one through block_.
    size_t want = (n - done) & ~size_t{7};
    if (want > 0) {
      size_t got = 0;
      while (got < want) {
        size_t k = raw_->Read(buf + done + got, want - got);
        if (k == 0) break;
        got += k;
      }
      size_t whole = got & ~size_t{7};
      cipher_->Decrypt(buf + done, whole);
      if (got != whole) {
        // Keep the tail for the next block.
        std::memcpy(block_, buf + done + whole, got - whole);
        size_t have = got - whole;
        while (have < 8) {
          size_t k = raw_->Read(block_ + have, 8 - have);
          if (k == 0) break;
          have += k;
        }
        if (have < 8) return done + whole;  // encrypted data ends off a block boundary
        cipher_->Decrypt(block_, 8);
        blockLen_ = 8;
        blockPos_ = 0;
      }
      done += whole;
      if (got == 0) break;
      continue;
    }
    size_t have = 0;
    while (have < 8) {
      size_t k = raw_->Read(block_ + have, 8 - have);
      if (k == 0) break;
      have += k;
    }
    if (have < 8) break;
    cipher_->Decrypt(block_, 8);
    blockLen_ = 8;
    blockPos_ = 0;
  }
  return done;
}

}  // namespace qm::engines::ace
