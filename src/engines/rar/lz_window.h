// The sliding dictionary of the LZ decoders: a power-of-two ring buffer addressed by the
// absolute count of bytes decoded since the stream (or solid group) began.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace qm::engines::rar {

class LzWindow {
 public:
  // Largest dictionary the decoders accept; archives that need more are refused with a
  // memory error instead of allocating without bound.
  static constexpr uint64_t kMaxSize = uint64_t(1) << 30;

  // Makes the window at least `size` bytes (rounded up to a power of two), keeping the
  // decoded history. Returns false when the size is over the cap or allocation fails.
  bool Reserve(uint64_t size) {
    uint64_t want = 0x10000;
    while (want < size) want <<= 1;
    if (want > kMaxSize) return false;
    if (want <= size_) return true;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[want]);
    if (!fresh) return false;
    if (data_) {
      uint64_t keep = pos_ < size_ ? pos_ : size_;
      for (uint64_t p = pos_ - keep; p < pos_; ++p) fresh[p & (want - 1)] = data_[p & mask_];
    }
    data_ = std::move(fresh);
    size_ = want;
    mask_ = want - 1;
    return true;
  }
  // Forgets the history (a new, non-solid stream).
  void Reset() {
    pos_ = 0;
    flushed_ = 0;
  }

  uint64_t Size() const { return size_; }
  uint64_t Pos() const { return pos_; }
  uint64_t Flushed() const { return flushed_; }
  void SetFlushed(uint64_t p) { flushed_ = p; }
  uint8_t* Data() { return data_.get(); }
  uint64_t Mask() const { return mask_; }

  void Put(uint8_t b) { data_[pos_++ & mask_] = b; }
  uint8_t At(uint64_t absolute) const { return data_[absolute & mask_]; }

  // Copies `length` bytes from `distance` back. False when the distance reaches before the
  // start of the stream or beyond the window.
  bool Copy(uint64_t distance, uint32_t length) {
    if (distance == 0 || distance > pos_ || distance > size_) return false;
    uint64_t src = (pos_ - distance) & mask_;
    uint64_t dst = pos_ & mask_;
    uint8_t* d = data_.get();
    if (src + length <= size_ && dst + length <= size_) {
      if (distance >= length) {
        std::memcpy(d + dst, d + src, length);
      } else {
        for (uint32_t i = 0; i < length; ++i) d[dst + i] = d[src + i];
      }
    } else {
      for (uint32_t i = 0; i < length; ++i) d[(dst + i) & mask_] = d[(src + i) & mask_];
    }
    pos_ += length;
    return true;
  }

  // Copies the decoded bytes [from, from + n) out of the ring.
  void Read(uint64_t from, uint8_t* out, size_t n) const {
    uint64_t s = from & mask_;
    size_t first = size_t(std::min<uint64_t>(n, size_ - s));
    std::memcpy(out, data_.get() + s, first);
    if (first < n) std::memcpy(out + first, data_.get(), n - first);
  }
  // Contiguous run starting at `from`, at most `n` bytes (stops at the ring's end).
  const uint8_t* Span(uint64_t from, size_t n, size_t* got) const {
    uint64_t s = from & mask_;
    *got = size_t(std::min<uint64_t>(n, size_ - s));
    return data_.get() + s;
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint64_t size_ = 0;
  uint64_t mask_ = 0;
  uint64_t pos_ = 0;
  uint64_t flushed_ = 0;
};

}  // namespace qm::engines::rar
