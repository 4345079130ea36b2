// Reading the block structure of ACE archives: the main header (found after a leading stub
// when there is one), file blocks with their data, and the volumes of a multi-volume set.
// Decompression and decryption live elsewhere; this layer hands out raw entry data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engines/ace/ace_error.h"

namespace qm::engines::ace {

// The ACE checksum: the usual reflected CRC-32 without the final inversion. `crc` is the
// running register, kCrcStart for a fresh sum.
constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
uint32_t AceCrc32(uint32_t crc, const void* data, size_t n);

// The archive could not be read at the operating-system level.
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& what) : std::runtime_error(what) {}
};

struct MainHeader {
  uint16_t flags = 0;
  uint8_t versionExtract = 0;
  uint8_t versionCreated = 0;
  uint8_t host = 0;
  uint8_t volume = 0;
  uint32_t dosTime = 0;
  bool MultiVolume() const { return flags & 0x0800; }
  bool Solid() const { return flags & 0x8000; }
  bool Locked() const { return flags & 0x4000; }
};

struct EntryHeader {
  uint16_t flags = 0;
  uint32_t packSize = 0;
  uint32_t size = 0;
  uint32_t dosTime = 0;
  uint32_t attributes = 0;
  uint32_t crc = 0;
  uint8_t method = 0;  // 0 stored, 1 LZ77 (1.0), 2 LZ77 with modes (2.0)
  uint8_t quality = 0;
  uint16_t params = 0;  // low four bits: dictionary bits - 10
  std::string rawName;  // as stored (ANSI), "\" separators
  bool ContinuedFromPrevious() const { return flags & 0x1000; }
  bool ContinuesInNext() const { return flags & 0x2000; }
  bool Encrypted() const { return flags & 0x4000; }
  bool Solid() const { return flags & 0x8000; }
  bool IsDirectory() const { return attributes & 0x10; }
  uint32_t DictionarySize() const { return 1u << ((params & 15) + 10); }
};

// One file of an archive set.
class Volume {
 public:
  // Opens `path` and finds its main header, looking past a leading stub within the first
  // `searchLimit` bytes. Throws IoError when the file cannot be opened, FormatError when it
  // holds no ACE main header.
  static constexpr uint64_t kDefaultSearchLimit = 1u << 20;
  explicit Volume(const std::filesystem::path& path, uint64_t searchLimit = kDefaultSearchLimit);

  const MainHeader& Main() const { return main_; }
  const std::filesystem::path& Path() const { return path_; }

  // Reads the next file block; skips other blocks and whatever data the previous entry left
  // unread. Returns false at the end of the volume. Throws FormatError for a damaged block.
  bool NextEntry(EntryHeader& entry);
  // Reads up to `n` bytes of the current entry's data; 0 at its end.
  size_t ReadData(unsigned char* buf, size_t n);

 private:
  void ReadExact(unsigned char* buf, size_t n);
  size_t ReadSome(unsigned char* buf, size_t n);
  bool ReadBlock(std::vector<unsigned char>& block, uint64_t& addSize);

  std::filesystem::path path_;
  std::ifstream in_;
  uint64_t fileSize_ = 0;
  uint64_t next_ = 0;      // offset of the next block
  uint64_t dataLeft_ = 0;  // unread data bytes of the current entry
  MainHeader main_;
};

// True when `path` holds an ACE main header (possibly after a stub).
bool IsAceArchive(const std::filesystem::path& path);

// The file that follows `path` in a volume set: ".ace" continues in ".c00", ".c00" in ".c01",
// ".c99" in ".d00". The case of the extension is kept.
std::filesystem::path NextVolumePath(const std::filesystem::path& path);

}  // namespace qm::engines::ace
