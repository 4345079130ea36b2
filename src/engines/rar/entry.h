// What the container readers of both RAR generations report about an archive and its entries,
// and the file access they share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::engines::rar {

// Result codes of the archive calls. The numbers are those callers of the RAR library see.
enum Code : int {
  kOk = 0,
  kEndArchive = 10,
  kNoMemory = 11,
  kBadData = 12,
  kBadArchive = 13,
  kUnknownFormat = 14,
  kOpenError = 15,
  kCreateError = 16,
  kCloseError = 17,
  kReadError = 18,
  kWriteError = 19,
  kSmallBuffer = 20,
  kUnknownError = 21,
  kMissingPassword = 22,
  kReferenceError = 23,
  kBadPassword = 24,
};

enum class Redirection : uint8_t {
  None,
  UnixSymlink,
  WindowsSymlink,
  Junction,
  HardLink,
  FileCopy
};

struct CryptInfo {
  enum Kind : uint8_t { None, Aes128Rar3, Aes256Rar5 } kind = None;
  uint8_t salt[16] = {};
  bool hasSalt = false;
  uint8_t iv[16] = {};
  unsigned lg2Count = 0;
  bool hasCheck = false;
  uint8_t check[12] = {};
  bool keyedChecksums = false;
};

struct EntryInfo {
  std::string name;  // UTF-8, "/" between components
  uint64_t unpackedSize = 0;
  bool sizeKnown = true;
  uint64_t packedSize = 0;  // of the part in the current volume
  uint64_t dataOffset = 0;  // in the current volume
  bool isDirectory = false;
  bool unixHost = false;
  uint32_t attributes = 0;
  uint8_t hostOs = 0;  // as stored in the header
  bool hasMtime = false;
  bool mtimeIsLocal = false;  // DOS times are local times
  int64_t mtimeNs = 0;        // since 1970-01-01 (UTC unless mtimeIsLocal)
  uint32_t dosTime = 0;
  bool splitBefore = false;
  bool splitAfter = false;
  bool solid = false;          // continues the decoder state of the previous entry
  int format = 5;              // 3 for the 1.5 - 4.x container, 5 for RAR 5
  unsigned unpackVersion = 0;  // 15, 20, 26, 29, 36 or 50 / 70
  unsigned method = 0;         // 0 stored, 1..5
  uint64_t dictionary = 0;
  bool hasCrc = false;
  uint32_t crc = 0;
  bool hasBlake2 = false;
  uint8_t blake2[32] = {};
  CryptInfo crypt;
  Redirection redirection = Redirection::None;
  bool redirectionToDirectory = false;
  std::string redirectionTarget;
};

// One file of a volume set.
class VolumeFile {
 public:
  ~VolumeFile() { Close(); }
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return f_ != nullptr; }
  bool Seek(uint64_t pos);
  uint64_t Tell() const { return pos_; }
  uint64_t Size() const { return size_; }
  // Exactly `n` bytes, or false.
  bool ReadExact(void* buf, size_t n);
  // Up to `n` bytes; -1 on error.
  long ReadSome(void* buf, size_t n);

 private:
  std::FILE* f_ = nullptr;
  uint64_t pos_ = 0;
  uint64_t size_ = 0;
};

// Asks for the password (the one set, or one the caller supplies on request). Returns false
// when none is available.
using PasswordSource = std::function<bool(std::string* password)>;

// Bounds-checked little-endian reader over a header's bytes.
class HeaderReader {
 public:
  HeaderReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  size_t Left() const { return size_t(end_ - p_); }
  const uint8_t* Here() const { return p_; }
  uint8_t U8() { return Need(1) ? *p_++ : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = uint16_t(p_[0] | (p_[1] << 8));
    p_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = uint32_t(p_[0]) | (uint32_t(p_[1]) << 8) | (uint32_t(p_[2]) << 16) |
                 (uint32_t(p_[3]) << 24);
    p_ += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t lo = U32();
    return lo | (uint64_t(U32()) << 32);
  }
  // Seven bits a byte, least significant group first.
  uint64_t VInt() {
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (!Need(1)) return 0;
      uint8_t b = *p_++;
      if (shift < 64) v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  bool Bytes(void* out, size_t n) {
    if (!Need(n)) return false;
    std::copy(p_, p_ + n, static_cast<uint8_t*>(out));
    p_ += n;
    return true;
  }
  std::string Text(size_t n) {
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  void SkipBytes(uint64_t n) {
    if (Need(n)) p_ += n;
  }

 private:
  bool Need(uint64_t n) {
    if (!ok_ || uint64_t(end_ - p_) < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

// Largest header either reader accepts.
constexpr size_t kMaxHeaderSize = 0x200000;

// Reads the archive headers of one generation. The file is positioned after the signature.
class Container {
 public:
  virtual ~Container() = default;
  // Reads up to and including the archive header of a volume.
  virtual int ReadVolumeStart(VolumeFile& f) = 0;
  // Next file entry: kOk, kEndArchive (with *moreVolumes telling whether the set continues),
  // or an error code. Leaves the file positioned at the entry's data.
  virtual int NextEntry(VolumeFile& f, EntryInfo* e, bool* moreVolumes) = 0;

  bool isVolume = false;
  bool isSolid = false;
  bool newNumbering = true;
  bool encryptedHeaders = false;
  bool firstVolume = true;
  PasswordSource password;
};

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace qm::engines::rar
