// An array that grows in chunks of about 64 KB: elements never move, and a large catalogue's
// entries and nodes are neither copied to a larger array as they are added nor allocated a few
// at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::catalogue {

// For plain records (trivially copyable): elements are made as they are added, so a chunk's
// memory is written once.
template <typename T>
class ChunkedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ChunkedArray() = default;
  ChunkedArray(const ChunkedArray& other) { *this = other; }
  ChunkedArray& operator=(const ChunkedArray& other) {
    if (this == &other) return *this;
    chunks_.clear();
    size_ = 0;
    for (const T& v : other) push_back(v);
    return *this;
  }
  ChunkedArray(ChunkedArray&& other) noexcept { *this = std::move(other); }
  ChunkedArray& operator=(ChunkedArray&& other) noexcept {
    if (this == &other) return *this;
    chunks_ = std::move(other.chunks_);
    size_ = std::exchange(other.size_, 0);
    other.chunks_.clear();
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return *At(i); }
  const T& operator[](size_t i) const { return *At(i); }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void push_back(const T& v) {
    if (size_ == chunks_.size() * kPerChunk)
      chunks_.push_back(std::make_unique_for_overwrite<Slot[]>(kPerChunk));
    new (chunks_[size_ / kPerChunk][size_ % kPerChunk].bytes) T(v);
    ++size_;
  }
  // Drops elements from the end (a larger `n` changes nothing).
  void shrink(size_t n) {
    size_ = std::min(n, size_);
    chunks_.resize((size_ + kPerChunk - 1) / kPerChunk);
  }

  template <typename Array, typename Value>
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iterator() = default;
    Iterator(Array* a, size_t i) : a_(a), i_(i) {}
    reference operator*() const { return (*a_)[i_]; }
    pointer operator->() const { return &(*a_)[i_]; }
    reference operator[](difference_type n) const { return (*a_)[i_ + n]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++i_;
      return old;
    }
    Iterator& operator--() {
      --i_;
      return *this;
    }
    Iterator operator--(int) {
      Iterator old = *this;
      --i_;
      return old;
    }
    Iterator& operator+=(difference_type n) {
      i_ += n;
      return *this;
    }
    Iterator& operator-=(difference_type n) {
      i_ -= n;
      return *this;
    }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const Iterator& o) const { return i_ <=> o.i_; }

   private:
    Array* a_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = Iterator<ChunkedArray, T>;
  using const_iterator = Iterator<const ChunkedArray, const T>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  struct Slot {
    alignas(T) std::byte bytes[sizeof(T)];
  };
  T* At(size_t i) const {
    return std::launder(reinterpret_cast<T*>(chunks_[i / kPerChunk][i % kPerChunk].bytes));
  }

  // A power of two, so that finding an element takes shifts rather than a division.
  static constexpr size_t kPerChunk = std::bit_floor(std::max<size_t>(1, 64 * 1024 / sizeof(T)));
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  size_t size_ = 0;
};

}  // namespace qm::catalogue
