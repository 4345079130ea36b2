#include "engines/rar/rar5_container.h"

#include <cstring>

#include "engines/common/file_time.h"

namespace qm::engines::rar {

namespace {

enum : uint64_t {
  kMainHeader = 1,
  kFileHeader = 2,
  kServiceHeader = 3,
  kCryptHeader = 4,
  kEndHeader = 5
};
enum : uint64_t { kHasExtra = 1, kHasData = 2, kSplitBefore = 8, kSplitAfter = 0x10 };

int VIntSize(const uint8_t* p, size_t n, uint64_t* value) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && i < 4; ++i) {
    v |= uint64_t(p[i] & 0x7f) << (7 * i);
    if (!(p[i] & 0x80)) {
      *value = v;
      return int(i + 1);
    }
  }
  return 0;
}

}  // namespace

int Rar5Container::HeaderKey() {
  if (haveHeaderKey_) return kOk;
  std::string pw;
  if (!password || !password(&pw) || pw.empty()) return kMissingPassword;
  Rar5Keys keys;
  if (!DeriveRar5Keys(pw, headerSalt_, headerLg2_, &keys)) return kBadPassword;
  if (headerHasCheck_ && std::memcmp(keys.check, headerCheck_, 8) != 0) return kBadPassword;
  std::memcpy(headerKey_, keys.key, 32);
  haveHeaderKey_ = true;
  return kOk;
}

int Rar5Container::ReadBlock(VolumeFile& f, Block* b) {
  uint64_t start = f.Tell();
  if (start >= f.Size()) return kEndArchive;
  std::vector<uint8_t> raw;
  size_t headerBytes = 0;  // CRC + size field + header
  if (encryptedHeaders) {
    int r = HeaderKey();
    if (r != kOk) return r;
    uint8_t iv[16];
    raw.resize(16);
    if (!f.ReadExact(iv, 16) || !f.ReadExact(raw.data(), 16)) return kBadData;
    AesCbcDecryptor aes;
    if (!aes.Init(headerKey_, 32, iv) || !aes.Decrypt(raw.data(), 16)) return kBadData;
    uint64_t size;
    int n = VIntSize(raw.data() + 4, 12, &size);
    if (n == 0 || size == 0 || size > kMaxHeaderSize) return kBadPassword;
    headerBytes = 4 + size_t(n) + size_t(size);
    size_t padded = (headerBytes + 15) & ~size_t(15);
    raw.resize(padded);
    if (padded > 16) {
      if (!f.ReadExact(raw.data() + 16, padded - 16)) return kBadData;
      if (!aes.Decrypt(raw.data() + 16, padded - 16)) return kBadData;
    }
  } else {
    raw.resize(7);
    size_t avail = size_t(std::min<uint64_t>(7, f.Size() - start));
    if (avail < 6 || !f.ReadExact(raw.data(), avail)) return kBadData;
    uint64_t size;
    int n = VIntSize(raw.data() + 4, avail - 4, &size);
    if (n == 0 || size == 0 || size > kMaxHeaderSize) return kBadData;
    headerBytes = 4 + size_t(n) + size_t(size);
    if (start + headerBytes > f.Size()) return kBadData;
    raw.resize(headerBytes);
    if (headerBytes > avail && !f.ReadExact(raw.data() + avail, headerBytes - avail)) {
      return kBadData;
    }
    if (headerBytes < avail) f.Seek(start + headerBytes);
  }
  uint32_t stored = uint32_t(raw[0]) | (uint32_t(raw[1]) << 8) | (uint32_t(raw[2]) << 16) |
                    (uint32_t(raw[3]) << 24);
  if (Crc32(0, raw.data() + 4, headerBytes - 4) != stored) {
    return encryptedHeaders ? kBadPassword : kBadData;
  }
  uint64_t size;
  int n = VIntSize(raw.data() + 4, 4, &size);
  b->bytes.assign(raw.begin() + 4 + n, raw.begin() + ptrdiff_t(headerBytes));
  HeaderReader r(b->bytes.data(), b->bytes.size());
  b->type = r.VInt();
  b->flags = r.VInt();
  b->extraSize = (b->flags & kHasExtra) ? r.VInt() : 0;
  b->dataSize = (b->flags & kHasData) ? r.VInt() : 0;
  if (!r.ok() || b->extraSize > r.Left()) return kBadData;
  b->bodyStart = size_t(r.Here() - b->bytes.data());
  b->dataStart = f.Tell();
  if (b->dataSize > f.Size() - b->dataStart) {
    // Data running past the end of the volume: a truncated archive.
    return kBadData;
  }
  return kOk;
}

int Rar5Container::ReadVolumeStart(VolumeFile& f) {
  for (;;) {
    Block b;
    int r = ReadBlock(f, &b);
    if (r != kOk) return r == kEndArchive ? kBadArchive : r;
    if (b.type == kCryptHeader) {
      HeaderReader h(b.bytes.data() + b.bodyStart, b.bytes.size() - b.bodyStart);
      uint64_t version = h.VInt();
      uint64_t flags = h.VInt();
      headerLg2_ = h.U8();
      h.Bytes(headerSalt_, 16);
      headerHasCheck_ = (flags & 1) != 0;
      if (headerHasCheck_) h.Bytes(headerCheck_, 12);
      if (!h.ok() || version != 0 || headerLg2_ > 24) return kBadArchive;
      if (headerHasCheck_ && !Rar5CheckValueIntact(headerCheck_)) headerHasCheck_ = false;
      encryptedHeaders = true;
      haveHeaderCrypt_ = true;
      // The archive header is encrypted too; it is read with the first entry, once a
      // password can be had.
      return kOk;
    }
    if (b.type != kMainHeader) return kBadArchive;
    if (!ParseMain(b)) return kBadData;
    f.Seek(b.dataStart + b.dataSize);
    return kOk;
  }
}

bool Rar5Container::ParseMain(const Block& b) {
  HeaderReader h(b.bytes.data() + b.bodyStart, b.bytes.size() - b.bodyStart);
  uint64_t flags = h.VInt();
  isVolume = (flags & 1) != 0;
  isSolid = (flags & 4) != 0;
  uint64_t number = (flags & 2) ? h.VInt() : 0;
  firstVolume = number == 0;
  newNumbering = true;
  return h.ok();
}

bool Rar5Container::ParseFile(const Block& b, EntryInfo* e) {
  const uint8_t* body = b.bytes.data() + b.bodyStart;
  size_t bodySize = b.bytes.size() - b.bodyStart - size_t(b.extraSize);
  HeaderReader h(body, bodySize);
  uint64_t fileFlags = h.VInt();
  e->format = 5;
  e->isDirectory = (fileFlags & 1) != 0;
  e->unpackedSize = h.VInt();
  // A size flagged unknown is taken as unknown only when none is recorded either.
  e->sizeKnown = (fileFlags & 8) == 0 || e->unpackedSize != 0;
  e->attributes = uint32_t(h.VInt());
  if (fileFlags & 2) {
    e->hasMtime = true;
    e->mtimeNs = int64_t(h.U32()) * 1000000000LL;
  }
  if (fileFlags & 4) {
    e->hasCrc = true;
    e->crc = h.U32();
  }
  uint64_t comp = h.VInt();
  e->hostOs = uint8_t(h.VInt());
  e->unixHost = e->hostOs == 1;
  uint64_t nameLen = h.VInt();
  if (!h.ok() || nameLen > h.Left() || nameLen > 0x10000) return false;
  e->name = h.Text(size_t(nameLen));
  unsigned version = unsigned(comp & 0x3f);
  e->unpackVersion = version == 0 ? 50 : 70;
  e->solid = (comp & 0x40) != 0;
  e->method = unsigned((comp >> 7) & 7);
  unsigned dictBits = unsigned((comp >> 10) & 0x1f);
  e->dictionary = uint64_t(0x20000) << std::min(dictBits, 30u);
  if (version == 1) {
    unsigned fraction = unsigned((comp >> 15) & 0x1f);
    e->dictionary += e->dictionary / 32 * fraction;
  } else if (version > 1) {
    e->unpackVersion = 0;  // unknown algorithm
  }
  e->splitBefore = (b.flags & kSplitBefore) != 0;
  e->splitAfter = (b.flags & kSplitAfter) != 0;
  e->packedSize = b.dataSize;
  e->dataOffset = b.dataStart;

  // Extra area: records of size, type, data.
  HeaderReader x(b.bytes.data() + b.bytes.size() - b.extraSize, size_t(b.extraSize));
  while (x.ok() && x.Left() > 0) {
    uint64_t recSize = x.VInt();
    if (!x.ok() || recSize == 0 || recSize > x.Left()) return false;
    HeaderReader rec(x.Here(), size_t(recSize));
    x.SkipBytes(recSize);
    uint64_t type = rec.VInt();
    switch (type) {
      case 1: {  // encryption
        uint64_t ver = rec.VInt();
        uint64_t flags = rec.VInt();
        CryptInfo& c = e->crypt;
        c.kind = CryptInfo::Aes256Rar5;
        c.lg2Count = rec.U8();
        c.hasSalt = rec.Bytes(c.salt, 16);
        rec.Bytes(c.iv, 16);
        c.hasCheck = (flags & 1) != 0;
        if (c.hasCheck) rec.Bytes(c.check, 12);
        c.keyedChecksums = (flags & 2) != 0;
        if (!rec.ok() || ver != 0) return false;
        if (c.hasCheck && !Rar5CheckValueIntact(c.check)) c.hasCheck = false;
        break;
      }
      case 2: {  // hash
        uint64_t kind = rec.VInt();
        if (kind == 0 && rec.Bytes(e->blake2, 32)) e->hasBlake2 = true;
        break;
      }
      case 3: {  // times: mtime, ctime, atime, then their nanoseconds in unix format
        uint64_t flags = rec.VInt();
        bool unixFormat = (flags & 1) != 0;
        int64_t value[3] = {};
        bool present[3] = {(flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
        for (int i = 0; i < 3; ++i) {
          if (!present[i]) continue;
          if (unixFormat) {
            value[i] = int64_t(rec.U32()) * 1000000000LL;
          } else if (auto ns = UnixNanosecondsFromWindowsTicks(rec.U64())) {
            value[i] = *ns;
          } else {
            present[i] = false;  // out of range: as if there were none
          }
        }
        if (unixFormat && (flags & 0x10)) {
          for (int i = 0; i < 3; ++i) {
            if (!present[i]) continue;
            uint32_t ns = rec.U32();
            if (ns < 1000000000u) value[i] += ns;
          }
        }
        if (rec.ok() && present[0]) {
          e->hasMtime = true;
          e->mtimeNs = value[0];
        }
        break;
      }
      case 5: {  // redirection
        uint64_t kind = rec.VInt();
        uint64_t flags = rec.VInt();
        uint64_t len = rec.VInt();
        if (!rec.ok() || len > rec.Left()) return false;
        e->redirectionTarget = rec.Text(size_t(len));
        e->redirectionToDirectory = (flags & 1) != 0;
        switch (kind) {
          case 1:
            e->redirection = Redirection::UnixSymlink;
            break;
          case 2:
            e->redirection = Redirection::WindowsSymlink;
            break;
          case 3:
            e->redirection = Redirection::Junction;
            break;
          case 4:
            e->redirection = Redirection::HardLink;
            break;
          case 5:
            e->redirection = Redirection::FileCopy;
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
  return h.ok();
}

int Rar5Container::NextEntry(VolumeFile& f, EntryInfo* e, bool* moreVolumes) {
  *moreVolumes = false;
  for (;;) {
    Block b;
    int r = ReadBlock(f, &b);
    if (r == kEndArchive) {
      *moreVolumes = isVolume;
      return kEndArchive;
    }
    if (r != kOk) return r;
    f.Seek(b.dataStart);
    if (b.type == kFileHeader) {
      *e = EntryInfo();
      if (!ParseFile(b, e)) return kBadData;
      return kOk;
    }
    if (b.type == kMainHeader) {
      if (!ParseMain(b)) return kBadData;
      f.Seek(b.dataStart + b.dataSize);
      continue;
    }
    if (b.type == kEndHeader) {
      HeaderReader h(b.bytes.data() + b.bodyStart, b.bytes.size() - b.bodyStart);
      *moreVolumes = (h.VInt() & 1) != 0;
      return kEndArchive;
    }
    // Service headers (comments, streams, recovery) and anything unknown are skipped.
    f.Seek(b.dataStart + b.dataSize);
  }
}

}  // namespace qm::engines::rar
