// Bit-level reader over a byte stream, most significant bit first, as the RAR coders store
// their data. The reader keeps a window of the stream in memory and refills it on demand;
// past the end of the stream it reads zeros and reports the overrun, so a decoder can stop
// cleanly on truncated input instead of reading past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qm::engines::rar {

// Where packed bytes come from. Read returns the number of bytes stored (0 at the end of the
// stream) or -1 on a read or decryption failure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long Read(uint8_t* buf, size_t size) = 0;
};

class BitInput {
 public:
  // Every symbol a decoder reads takes fewer bytes than this, so one Fill per symbol is enough.
  static constexpr size_t kLookahead = 64;

  BitInput() : buf_(kCapacity + kLookahead * 2, 0) {}

  void Start(ByteSource* src) {
    src_ = src;
    base_ = 0;
    pos_ = 0;
    bit_ = 0;
    len_ = 0;
    eof_ = false;
    failed_ = false;
    Refill();
  }

  // Makes at least kLookahead bytes (real or zero padding) available at the read position.
  void Fill() {
    if (pos_ + kLookahead > len_ && !eof_) Refill();
  }

  // True once the reader went past the real data, or the source failed.
  bool Overrun() const { return failed_ || (eof_ && (pos_ > len_ || (pos_ == len_ && bit_ > 0))); }
  bool Failed() const { return failed_; }
  // True while real (not padding) bytes remain at the read position.
  bool HasData() const { return !eof_ || pos_ < len_; }

  // Up to 25 bits, without consuming them.
  uint32_t Peek(int n) const {
    const uint8_t* p = buf_.data() + pos_;
    uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (v << bit_) >> (32 - n);
  }
  uint32_t Peek16() const { return Peek(16); }
  void Skip(int n) {
    bit_ += n;
    pos_ += bit_ >> 3;
    bit_ &= 7;
  }
  uint32_t Bits(int n) {
    if (n == 0) return 0;
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // Up to 32 bits.
  uint32_t Bits32(int n) {
    if (n <= 16) return Bits(n);
    uint32_t hi = Bits(16);
    return (hi << (n - 16)) | Bits(n - 16);
  }
  void AlignToByte() {
    if (bit_ != 0) {
      bit_ = 0;
      ++pos_;
    }
  }
  // A whole byte at a byte-aligned position (for the PPM range coder).
  uint8_t Byte() {
    if (pos_ >= len_ && !eof_) Refill();
    if (pos_ >= len_) {
      pos_ = len_ + 1;  // marks the overrun
      return 0;
    }
    return buf_[pos_++];
  }

  // Absolute position in the stream, in bits.
  uint64_t BitPosition() const { return (base_ + pos_) * 8 + bit_; }
  uint64_t BytePosition() const { return base_ + pos_; }

 private:
  static constexpr size_t kCapacity = 0x20000;

  void Refill() {
    if (pos_ > len_) {
      // Already past the data; keep the overrun visible.
      return;
    }
    size_t keep = len_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, keep);
    base_ += pos_;
    pos_ = 0;
    len_ = keep;
    while (len_ < kCapacity && !eof_) {
      long got = src_ ? src_->Read(buf_.data() + len_, kCapacity - len_) : 0;
      if (got < 0) {
        failed_ = true;
        eof_ = true;
      } else if (got == 0) {
        eof_ = true;
      } else {
        len_ += size_t(got);
      }
    }
    std::memset(buf_.data() + len_, 0, buf_.size() - len_);
  }

  std::vector<uint8_t> buf_;
  ByteSource* src_ = nullptr;
  uint64_t base_ = 0;
  size_t pos_ = 0;
  int bit_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace qm::engines::rar
