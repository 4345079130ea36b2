#include "engines/rar/rar3_container.h"

#include <cstring>
#include <vector>

#include "base/codepage.h"

namespace qm::engines::rar {

namespace {

enum : uint8_t { kMainHead = 0x73, kFileHead = 0x74, kNewSubHead = 0x7a, kEndHead = 0x7b };
enum : uint16_t {
  kSplitBefore = 0x0001,
  kSplitAfter = 0x0002,
  kPassword = 0x0004,
  kSolid = 0x0010,
  kDirMask = 0x00e0,
  kLarge = 0x0100,
  kUnicode = 0x0200,
  kSalt = 0x0400,
  kExtTime = 0x1000,
  kLongBlock = 0x8000,
};

// True for well-formed UTF-8 (plain ASCII included).
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = uint8_t(s[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || (extra == 1 && c < 0xc2) || i + extra >= s.size()) {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if ((uint8_t(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string DecodeRar3UnicodeName(const uint8_t* ansi, size_t ansiSize, const uint8_t* enc,
                                  size_t encSize) {
  std::u16string w;
  const size_t kMax = 0x1000;
  size_t pos = 0;
  if (encSize == 0) return {};
  uint8_t high = enc[pos++];
  unsigned flags = 0, flagBits = 0;
  while (pos < encSize && w.size() < kMax) {
    if (flagBits == 0) {
      flags = enc[pos++];
      flagBits = 8;
      if (pos >= encSize) break;
    }
    switch (flags >> 6) {
      case 0:
        w.push_back(char16_t(enc[pos++]));
        break;
      case 1:
        w.push_back(char16_t(enc[pos++] + (high << 8)));
        break;
      case 2:
        if (pos + 1 >= encSize) {
          pos = encSize;
          break;
        }
        w.push_back(char16_t(enc[pos] | (enc[pos + 1] << 8)));
        pos += 2;
        break;
      case 3: {
        unsigned length = enc[pos++];
        if (length & 0x80) {
          if (pos >= encSize) break;
          uint8_t correction = enc[pos++];
          for (length = (length & 0x7f) + 2; length > 0 && w.size() < kMax; --length) {
            size_t i = w.size();
            uint8_t a = i < ansiSize ? ansi[i] : 0;
            w.push_back(char16_t(((a + correction) & 0xff) + (high << 8)));
          }
        } else {
          for (length += 2; length > 0 && w.size() < kMax; --length) {
            size_t i = w.size();
            w.push_back(char16_t(i < ansiSize ? ansi[i] : 0));
          }
        }
        break;
      }
    }
    flags = (flags << 2) & 0xff;
    flagBits -= 2;
  }
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c == 0) break;
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < w.size() && w[i + 1] >= 0xdc00 && w[i + 1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (w[i + 1] - 0xdc00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

int Rar3Container::HeaderKeys(const uint8_t salt[8], const Rar3Keys** out) {
  std::string pw;
  if (!password || !password(&pw) || pw.empty()) return kMissingPassword;
  std::string id = pw + '\0' + std::string(reinterpret_cast<const char*>(salt), 8);
  auto it = keys_.find(id);
  if (it == keys_.end()) {
    Rar3Keys k;
    if (!DeriveRar3Keys(pw, salt, &k)) return kBadPassword;
    it = keys_.emplace(id, k).first;
  }
  *out = &it->second;
  return kOk;
}

int Rar3Container::ReadVolumeStart(VolumeFile& f) {
  uint64_t start = f.Tell();
  uint8_t h[13];
  if (!f.ReadExact(h, 7)) return kBadArchive;
  uint16_t crc = uint16_t(h[0] | (h[1] << 8));
  uint16_t flags = uint16_t(h[3] | (h[4] << 8));
  uint16_t size = uint16_t(h[5] | (h[6] << 8));
  if (h[2] != kMainHead || size < 7) return kBadArchive;
  std::vector<uint8_t> raw(size);
  std::memcpy(raw.data(), h, 7);
  if (!f.ReadExact(raw.data() + 7, size - 7u)) return kBadData;
  if ((Crc32(0, raw.data() + 2, size - 2u) & 0xffff) != crc) return kBadData;
  isVolume = (flags & 0x0001) != 0;
  isSolid = (flags & 0x0008) != 0;
  newNumbering = (flags & 0x0010) != 0;
  encryptedHeaders = (flags & 0x0080) != 0;
  firstVolume = (flags & 0x0100) != 0;
  f.Seek(start + size);
  return kOk;
}

int Rar3Container::NextEntry(VolumeFile& f, EntryInfo* e, bool* moreVolumes) {
  *moreVolumes = false;
  for (;;) {
    uint64_t start = f.Tell();
    if (start + 7 > f.Size()) {
      // No end-of-archive block: the set continues when this is a volume.
      *moreVolumes = isVolume;
      return kEndArchive;
    }
    std::vector<uint8_t> raw;
    uint64_t headerEnd;
    bool decrypted = false;
    if (encryptedHeaders) {
      uint8_t salt[8];
      if (!f.ReadExact(salt, 8)) return kBadData;
      const Rar3Keys* keys;
      int r = HeaderKeys(salt, &keys);
      if (r != kOk) return r;
      raw.resize(16);
      if (!f.ReadExact(raw.data(), 16)) {
        *moreVolumes = isVolume;
        return kEndArchive;
      }
      AesCbcDecryptor aes;
      if (!aes.Init(keys->key, 16, keys->iv) || !aes.Decrypt(raw.data(), 16)) return kBadData;
      uint16_t size = uint16_t(raw[5] | (raw[6] << 8));
      if (size < 7) return kBadPassword;
      size_t padded = (size_t(size) + 15) & ~size_t(15);
      raw.resize(padded);
      if (padded > 16 && (!f.ReadExact(raw.data() + 16, padded - 16) ||
                          !aes.Decrypt(raw.data() + 16, padded - 16))) {
        return kBadPassword;
      }
      raw.resize(size);
      headerEnd = start + 8 + padded;
      decrypted = true;
    } else {
      raw.resize(7);
      if (!f.ReadExact(raw.data(), 7)) return kBadData;
      uint16_t size = uint16_t(raw[5] | (raw[6] << 8));
      if (size < 7) return kBadData;
      raw.resize(size);
      if (size > 7 && !f.ReadExact(raw.data() + 7, size - 7u)) return kBadData;
      headerEnd = start + size;
    }
    uint16_t crc = uint16_t(raw[0] | (raw[1] << 8));
    uint8_t type = raw[2];
    uint16_t flags = uint16_t(raw[3] | (raw[4] << 8));
    HeaderReader r(raw.data() + 7, raw.size() - 7);
    bool crcOk = (Crc32(0, raw.data() + 2, raw.size() - 2) & 0xffff) == crc;
    // A header that does not decrypt to a valid block means the password is wrong.
    if (decrypted && !crcOk) return kBadPassword;

    if (type == kFileHead || type == kNewSubHead) {
      if (!crcOk) return decrypted ? kBadPassword : kBadData;
      uint64_t packSize = r.U32();
      uint64_t unpSize = r.U32();
      uint8_t host = r.U8();
      uint32_t fileCrc = r.U32();
      uint32_t ftime = r.U32();
      uint8_t unpVer = r.U8();
      uint8_t method = r.U8();
      uint16_t nameSize = r.U16();
      uint32_t attr = r.U32();
      bool unknownSize = false;
      if (flags & kLarge) {
        uint32_t highPack = r.U32();
        uint32_t highUnp = r.U32();
        packSize |= uint64_t(highPack) << 32;
        if (highUnp == 0xffffffffu && uint32_t(unpSize) == 0xffffffffu) unknownSize = true;
        unpSize |= uint64_t(highUnp) << 32;
      }
      if (!r.ok() || nameSize > r.Left()) return kBadData;
      const uint8_t* nameBytes = r.Here();
      r.SkipBytes(nameSize);
      uint64_t dataStart = headerEnd;
      if ((dataStart > f.Size() || packSize > f.Size() - dataStart) && !(flags & kSplitAfter)) {
        return kBadData;
      }
      if (type == kNewSubHead) {
        f.Seek(dataStart + packSize);
        continue;
      }
      *e = EntryInfo();
      e->format = 3;
      e->packedSize = std::min<uint64_t>(packSize, f.Size() - std::min(dataStart, f.Size()));
      e->dataOffset = dataStart;
      e->unpackedSize = unpSize;
      e->sizeKnown = !unknownSize;
      e->hostOs = host;
      e->unixHost = host == 3;
      e->crc = fileCrc;
      e->hasCrc = true;
      e->dosTime = ftime;
      e->unpackVersion = unpVer;
      e->method = method >= 0x30 ? unsigned(method - 0x30) : method;
      e->attributes = attr;
      e->splitBefore = (flags & kSplitBefore) != 0;
      e->splitAfter = (flags & kSplitAfter) != 0;
      e->solid = (flags & kSolid) != 0;
      e->isDirectory = (flags & kDirMask) == kDirMask;
      e->dictionary = uint64_t(0x10000) << ((flags >> 5) & 7);
      if (flags & kUnicode) {
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(nameBytes, 0, nameSize));
        if (zero) {
          size_t ansiLen = size_t(zero - nameBytes);
          e->name = DecodeRar3UnicodeName(nameBytes, ansiLen, zero + 1, nameSize - ansiLen - 1);
        } else {
          e->name.assign(reinterpret_cast<const char*>(nameBytes), nameSize);
        }
      } else {
        std::string_view raw(reinterpret_cast<const char*>(nameBytes), nameSize);
        // Archivers on systems with a UTF-8 locale store names in UTF-8 without saying so.
        e->name = IsUtf8(raw) ? std::string(raw) : AnsiToUtf8(raw);
      }
      if (flags & kSalt) {
        e->crypt.hasSalt = r.Bytes(e->crypt.salt, 8);
      }
      if (flags & kPassword) e->crypt.kind = CryptInfo::Aes128Rar3;
      if (!r.ok()) return kBadData;
      f.Seek(dataStart);
      return kOk;
    }
    if (type == kEndHead) {
      *moreVolumes = (flags & 0x0001) != 0;
      return kEndArchive;
    }
    if (type < 0x72 || type > 0x7b) return kBadData;
    // Comments, old sub-blocks, recovery records and the like: skipped.
    uint64_t addSize = 0;
    if (flags & kLongBlock) addSize = r.U32();
    if (!f.Seek(headerEnd + addSize) || headerEnd + addSize > f.Size()) return kBadData;
  }
}

}  // namespace qm::engines::rar
