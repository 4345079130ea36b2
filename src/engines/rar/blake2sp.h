// BLAKE2sp (eight BLAKE2s leaves hashed in parallel under one root), the checksum RAR 5 can
// store instead of CRC32. libgcrypt offers plain BLAKE2s but not the tree parameters this
// needs, so the compression function is implemented here after RFC 7693.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::engines::rar {

class Blake2s {
 public:
  // Parameters of a node in a tree of fanout 8 and depth 2, 32-byte digests.
  void Init(uint64_t nodeOffset, uint8_t nodeDepth, bool lastNode);
  void Update(const uint8_t* data, size_t size);
  void Final(uint8_t out[32]);

 private:
  void Compress(const uint8_t* block, bool last);
  uint32_t h_[8];
  uint32_t t_[2];
  uint8_t buf_[64];
  size_t bufLen_ = 0;
  bool lastNode_ = false;
};

class Blake2sp {
 public:
  Blake2sp() { Reset(); }
  void Reset();
  void Update(const uint8_t* data, size_t size);
  void Final(uint8_t out[32]);

 private:
  Blake2s leaves_[8];
  uint64_t total_ = 0;
};

}  // namespace qm::engines::rar
