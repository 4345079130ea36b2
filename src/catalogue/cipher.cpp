#include "catalogue/cipher.h"

namespace qm::catalogue {

namespace {
uint8_t RotateLeft(uint8_t v, unsigned r) {
  r &= 7;
  return r == 0 ? v : static_cast<uint8_t>((v << r) | (v >> (8 - r)));
}
uint8_t RotateRight(uint8_t v, unsigned r) {
  r &= 7;
  return r == 0 ? v : static_cast<uint8_t>((v >> r) | (v << (8 - r)));
}
}  // namespace

CatalogueCipher::CatalogueCipher(std::string key) : key_(std::move(key)) {
  for (unsigned char c : key_) keyTotal_ += c;
  // Opening a file adds the whole key once before the first byte.
  keySum_ = keyTotal_;
}

unsigned CatalogueCipher::NextRotation(uint8_t& keyByteBefore) {
  keySum_ += keyTotal_;
  ++bytesDone_;
  keyByteBefore = key_.empty() ? 0 : static_cast<uint8_t>(key_[keyPos_]);
  return static_cast<unsigned>((keyByteBefore + keySum_) % 8);
}

void CatalogueCipher::Evolve(uint8_t stored) {
  if (key_.empty()) return;
  if (stored != 0) {
    auto old = static_cast<uint8_t>(key_[keyPos_]);
    auto now = static_cast<uint8_t>((old + stored) % 255);
    keyTotal_ = keyTotal_ - old + now;
    key_[keyPos_] = static_cast<char>(now);
  }
  keyPos_ = keyPos_ + 1 == key_.size() ? 0 : keyPos_ + 1;
}

uint8_t CatalogueCipher::DecryptByte(uint8_t stored) {
  uint8_t k;
  unsigned r = NextRotation(k);
  Evolve(stored);
  return (bytesDone_ & 1) ? RotateLeft(stored, r) : RotateRight(stored, r);
}

uint8_t CatalogueCipher::EncryptByte(uint8_t plain) {
  uint8_t k;
  unsigned r = NextRotation(k);
  uint8_t stored = (bytesDone_ & 1) ? RotateRight(plain, r) : RotateLeft(plain, r);
  Evolve(stored);
  return stored;
}

std::string EncryptCatalogue(std::string_view plain, std::string_view key) {
  CatalogueCipher cipher{std::string(key)};
  std::string out(plain.size(), '\0');
  for (size_t i = 0; i < plain.size(); ++i)
    out[i] = static_cast<char>(cipher.EncryptByte(static_cast<uint8_t>(plain[i])));
  return out;
}

std::string DecryptCatalogue(std::string_view stored, std::string_view key) {
  CatalogueCipher cipher{std::string(key)};
  std::string out(stored.size(), '\0');
  for (size_t i = 0; i < stored.size(); ++i)
    out[i] = static_cast<char>(cipher.DecryptByte(static_cast<uint8_t>(stored[i])));
  return out;
}

}  // namespace qm::catalogue
