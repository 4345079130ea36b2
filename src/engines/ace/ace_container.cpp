#include "engines/ace/ace_container.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qm::engines::ace {

namespace {

constexpr char kSignature[] = "**ACE**";
constexpr size_t kSignatureLen = 7;
constexpr size_t kSignatureOffset = 7;  // within a main header block
constexpr size_t kMainHeaderMin = 26;   // type .. reserved
constexpr size_t kFileHeaderMin = 31;   // type .. name length

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool HeaderCrcMatches(const unsigned char* block, size_t n, uint16_t stored) {
  return static_cast<uint16_t>(AceCrc32(kCrcStart, block, n) & 0xFFFF) == stored;
}

bool ParseMain(const unsigned char* b, size_t n, MainHeader& m) {
  if (n < kMainHeaderMin || b[0] != 0) return false;
  if (std::memcmp(b + 3, kSignature, kSignatureLen) != 0) return false;
  m.flags = Le16(b + 1);
  m.versionExtract = b[10];
  m.versionCreated = b[11];
  m.host = b[12];
  m.volume = b[13];
  m.dosTime = Le32(b + 14);
  return true;
}

}  // namespace

uint32_t AceCrc32(uint32_t crc, const void* data, size_t n) {
  return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(data), n));
}

Volume::Volume(const std::filesystem::path& path, uint64_t searchLimit) : path_(path) {
  in_.open(path, std::ios::binary);
  if (!in_) throw IoError("cannot open " + path.string());
  in_.seekg(0, std::ios::end);
  fileSize_ = static_cast<uint64_t>(in_.tellg());
  in_.seekg(0);

  // The main header is normally at the start; self-extracting archives put it after their
  // program. Look for the signature and accept the first place where a whole main header
  // with a correct checksum surrounds it.
  const uint64_t limit = std::min(fileSize_, searchLimit);
  std::vector<unsigned char> area(static_cast<size_t>(limit));
  in_.read(reinterpret_cast<char*>(area.data()), static_cast<std::streamsize>(limit));
  if (static_cast<uint64_t>(in_.gcount()) != limit) throw IoError("cannot read " + path.string());
  in_.clear();
  for (size_t at = kSignatureOffset; at + kSignatureLen <= area.size(); ++at) {
    const void* hit = std::memchr(area.data() + at, '*', area.size() - at);
    if (!hit) break;
    at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - area.data());
    if (at + kSignatureLen > area.size()) break;
    if (std::memcmp(area.data() + at, kSignature, kSignatureLen) != 0) continue;
    if (at < kSignatureOffset) continue;
    const size_t start = at - kSignatureOffset;
    const uint16_t crc = Le16(area.data() + start);
    const size_t size = Le16(area.data() + start + 2);
    if (start + 4 + size > area.size()) continue;
    const unsigned char* block = area.data() + start + 4;
    if (!HeaderCrcMatches(block, size, crc)) continue;
    if (!ParseMain(block, size, main_)) continue;
    next_ = start + 4 + size;
    return;
  }
  throw FormatError("not an ACE archive");
}

size_t Volume::ReadSome(unsigned char* buf, size_t n) {
  in_.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
  size_t got = static_cast<size_t>(in_.gcount());
  if (got < n) {
    if (in_.bad()) throw IoError("error reading " + path_.string());
    in_.clear();
  }
  return got;
}

void Volume::ReadExact(unsigned char* buf, size_t n) {
  if (ReadSome(buf, n) != n) throw FormatError("archive ends in the middle of a block");
}

bool Volume::ReadBlock(std::vector<unsigned char>& block, uint64_t& addSize) {
  if (next_ >= fileSize_) return false;
  in_.seekg(static_cast<std::streamoff>(next_));
  unsigned char head[4];
  size_t got = ReadSome(head, 4);
  if (got == 0) return false;
  if (got < 4) throw FormatError("archive ends in the middle of a block");
  const uint16_t crc = Le16(head);
  const size_t size = Le16(head + 2);
  if (size < 3) throw FormatError("block too short");
  block.resize(size);
  ReadExact(block.data(), size);
  if (!HeaderCrcMatches(block.data(), size, crc)) throw FormatError("header checksum mismatch");
  const uint16_t flags = Le16(block.data() + 1);
  addSize = 0;
  // File blocks always carry their data size; other blocks only when flagged.
  if (block[0] == 1 || (flags & 1)) {
    if (size < 7) throw FormatError("block too short");
    addSize = Le32(block.data() + 3);
  }
  const uint64_t dataStart = next_ + 4 + size;
  next_ = dataStart + addSize;
  if (next_ > fileSize_) {
    // Allowed only for the data of an entry, which then turns out short when read.
    if (block[0] != 1) throw FormatError("block extends past the end of the archive");
  }
  in_.seekg(static_cast<std::streamoff>(dataStart));
  return true;
}

bool Volume::NextEntry(EntryHeader& e) {
  std::vector<unsigned char> b;
  uint64_t addSize = 0;
  while (ReadBlock(b, addSize)) {
    if (b[0] != 1) continue;  // recovery records and unknown blocks
    if (b.size() < kFileHeaderMin) throw FormatError("file block too short");
    e.flags = Le16(b.data() + 1);
    e.packSize = Le32(b.data() + 3);
    e.size = Le32(b.data() + 7);
    e.dosTime = Le32(b.data() + 11);
    e.attributes = Le32(b.data() + 15);
    e.crc = Le32(b.data() + 19);
    e.method = b[23];
    e.quality = b[24];
    e.params = Le16(b.data() + 25);
    const size_t nameLen = Le16(b.data() + 29);
    if (kFileHeaderMin + nameLen > b.size()) throw FormatError("file name exceeds its block");
    e.rawName.assign(reinterpret_cast<const char*>(b.data() + kFileHeaderMin), nameLen);
    dataLeft_ = e.packSize;
    return true;
  }
  dataLeft_ = 0;
  return false;
}

size_t Volume::ReadData(unsigned char* buf, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, dataLeft_));
  if (n == 0) return 0;
  size_t got = ReadSome(buf, n);
  if (got == 0) throw FormatError("archive ends in the middle of an entry");
  dataLeft_ -= got;
  return got;
}

bool IsAceArchive(const std::filesystem::path& path) {
  try {
    Volume v(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::filesystem::path NextVolumePath(const std::filesystem::path& path) {
  std::filesystem::path next = path;
  std::string ext = path.extension().string();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (ext.size() == 4 && isDigit(ext[2]) && isDigit(ext[3])) {
    int n = (ext[2] - '0') * 10 + (ext[3] - '0') + 1;
    if (n == 100) {
      ext[1] = static_cast<char>(ext[1] + 1);
      n = 0;
    }
    ext[2] = static_cast<char>('0' + n / 10);
    ext[3] = static_cast<char>('0' + n % 10);
  } else {
    bool upper = ext.size() > 1 && ext[1] >= 'A' && ext[1] <= 'Z';
    ext = upper ? ".C00" : ".c00";
  }
  next.replace_extension(ext);
  return next;
}

}  // namespace qm::engines::ace
