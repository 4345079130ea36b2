#include "engines/zip/zip_archive.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/codepage.h"
#include "engines/common/file_time.h"
#include "engines/common/safe_path.h"
#include "engines/zip/cp437.h"
#include "engines/zip/crypto.h"

namespace qm::engines::zip {

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kDigitalSignatureSig = 0x05054b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kBlockSize = 512 * 1024;

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

int SeekTo(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<int64_t>(offset), SEEK_SET);
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

bool FileSize(std::FILE* f, uint64_t* size) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return false;
  int64_t pos = _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  int64_t pos = ftello(f);
#endif
  if (pos < 0) return false;
  *size = static_cast<uint64_t>(pos);
  return true;
}

// Reads the extra fields of a central directory header into the entry.
void ParseExtra(const uint8_t* p, size_t size, const std::string& rawName, ZipEntry* e,
                bool sizeFull, bool compFull, bool offsetFull) {
  while (size >= 4) {
    uint16_t id = Get16(p);
    size_t len = Get16(p + 2);
    p += 4;
    size -= 4;
    if (len > size) break;
    const uint8_t* d = p;
    size_t left = len;
    if (id == 0x0001) {  // ZIP64: only the fields that are full in the header, in this order
      if (sizeFull && left >= 8) e->size = Get64(d), d += 8, left -= 8;
      if (compFull && left >= 8) e->compressedSize = Get64(d), d += 8, left -= 8;
      if (offsetFull && left >= 8) e->localHeaderOffset = Get64(d);
    } else if (id == 0x7075 && len >= 5 && d[0] == 1) {  // UTF-8 name
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(rawName.data()),
                        static_cast<uInt>(rawName.size()));
      if (Get32(d + 1) == crc) e->name.assign(reinterpret_cast<const char*>(d + 5), len - 5);
    } else if (id == 0x5455 && len >= 5 && (d[0] & 1)) {  // Unix modification time
      e->unixTime = static_cast<int64_t>(Get32(d + 1));
    } else if (id == 0x000a && len >= 32 && Get16(d + 4) == 1 && Get16(d + 6) >= 8) {
      // NTFS times: 100 ns units since 1601
      uint64_t ft = Get64(d + 8);
      e->unixTime = static_cast<int64_t>(ft / 10000000) - 11644473600LL;
    } else if (id == 0x9901 && len >= 7 && d[2] == 'A' && d[3] == 'E') {
      e->aesVersion = Get16(d);
      e->aesStrength = d[4];
      e->method = Get16(d + 5);
    }
    p += len;
    size -= len;
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || (len == 2 && c < 0xC2) || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

const char* EntryErrorText(EntryError e) {
  switch (e) {
    case EntryError::kNone:
      return "OK";
    case EntryError::kUnsupported:
      return "unsupported";
    case EntryError::kPasswordRequired:
      return "password required";
    case EntryError::kWrongPassword:
      return "wrong password";
    case EntryError::kCrc:
      return "CRC error";
    case EntryError::kAuthentication:
      return "authentication failed (wrong password or damaged data)";
    case EntryError::kCorrupt:
      return "damaged data";
    case EntryError::kTruncated:
      return "archive is truncated";
    case EntryError::kRead:
      return "read error";
    case EntryError::kAborted:
      return "aborted";
  }
  return "error";
}

std::string MethodName(const ZipEntry& e) {
  std::string m;
  switch (e.method) {
    case 0:
      m = "Stored";
      break;
    case 8:
      m = "Deflate";
      break;
    case 9:
      m = "Deflate64";
      break;
    case 12:
      m = "BZip2";
      break;
    case 14:
      m = "LZMA";
      break;
    case 93:
      m = "Zstd";
      break;
    case 95:
      m = "XZ";
      break;
    case 98:
      m = "PPMd";
      break;
    default:
      m = "Method" + std::to_string(e.method);
  }
  if (e.encrypted()) {
    if (e.aesStrength) {
      m += ",AES-" + std::to_string(64 + 64 * e.aesStrength);
    } else if (e.flags & 0x40) {
      m += ",StrongCrypto";
    } else {
      m += ",ZipCrypto";
    }
  }
  return m;
}

std::optional<FileTime> ModifiedTime(const ZipEntry& e) {
  if (e.unixTime) {
    FileTime t{*e.unixTime, 0};
    if (ToFileSystemTime(t)) return t;
  }
  if (e.dosDate == 0) return std::nullopt;
  return FileTimeFromDos((uint32_t(e.dosDate) << 16) | e.dosTime);
}

std::FILE* OpenFile(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

void ZipArchive::InflaterDeleter::operator()(inflate_state* s) const {
  delete s;
}

ZipArchive::~ZipArchive() {
  Close();
}

void ZipArchive::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  entries_.clear();
  inflater_.reset();
}

bool ZipArchive::ReadAt(uint64_t offset, void* buf, size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  if (SeekTo(file_, offset) != 0) return false;
  return std::fread(buf, 1, size, file_) == size;
}

std::vector<std::string> PasswordVariants(const std::string& password) {
  std::vector<std::string> list;
  if (password.empty()) return list;
  list.push_back(password);
  std::string ansi = Utf8ToAnsi(password);
  if (ansi != password) list.push_back(ansi);
  return list;
}

bool ZipArchive::OpenLike(const ZipArchive& other) {
  Close();
  file_ = OpenFile(other.path_, false);
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
  path_ = other.path_;
  fileSize_ = other.fileSize_;
  entries_ = other.entries_;
  return true;
}

bool ZipArchive::Open(const std::filesystem::path& path, std::string* error) {
  Close();
  openFailure_ = OpenFailure::kNone;
  path_ = path;
  file_ = OpenFile(path, false);
  if (!file_) {
    openFailure_ = OpenFailure::kCannotOpen;
    if (error) *error = "cannot open the archive";
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
  if (!FileSize(file_, &fileSize_) || !ReadCentralDirectory(error)) {
    if (openFailure_ == OpenFailure::kNone) openFailure_ = OpenFailure::kCannotOpen;
    Close();
    return false;
  }
  return true;
}

bool ZipArchive::ReadCentralDirectory(std::string* error) {
  auto fail = [&](const char* why, OpenFailure kind = OpenFailure::kDamaged) {
    openFailure_ = kind;
    if (error) *error = why;
    return false;
  };
  if (fileSize_ < kEndSize) return fail("not a ZIP archive (too short)", OpenFailure::kNotZip);
  size_t tailSize =
      static_cast<size_t>(std::min<uint64_t>(fileSize_, 0xFFFF + kEndSize + kZip64LocatorSize));
  std::vector<uint8_t> tail(tailSize);
  uint64_t tailStart = fileSize_ - tailSize;
  if (!ReadAt(tailStart, tail.data(), tailSize))
    return fail("read error", OpenFailure::kCannotOpen);
  size_t pos = tailSize - kEndSize + 1;
  bool found = false;
  while (pos-- > 0) {
    if (Get32(&tail[pos]) == kEndSig && pos + kEndSize + Get16(&tail[pos + 20]) <= tailSize) {
      found = true;
      break;
    }
  }
  if (!found) {
    return fail("not a ZIP archive, or truncated (end of central directory not found)",
                OpenFailure::kNotZip);
  }
  const uint8_t* end = &tail[pos];
  uint64_t endPos = tailStart + pos;
  uint32_t disk = Get16(end + 4), cdDisk = Get16(end + 6);
  uint64_t total = Get16(end + 10);
  uint64_t cdSize = Get32(end + 12);
  uint64_t cdOffset = Get32(end + 16);
  uint64_t cdEnd = endPos;  // where the central directory is expected to end
  bool zip64 = false;
  uint8_t loc[kZip64LocatorSize];
  if (endPos >= kZip64LocatorSize && ReadAt(endPos - kZip64LocatorSize, loc, sizeof loc) &&
      Get32(loc) == kZip64LocatorSig) {
    uint8_t rec[kZip64EndSize];
    uint64_t recPos = Get64(loc + 8);
    // Data in front of the archive (a self-extractor) moves the record; look where it must be.
    if (!(ReadAt(recPos, rec, sizeof rec) && Get32(rec) == kZip64EndSig)) {
      recPos = endPos - kZip64LocatorSize - kZip64EndSize;
      if (!(endPos >= kZip64LocatorSize + kZip64EndSize && ReadAt(recPos, rec, sizeof rec) &&
            Get32(rec) == kZip64EndSig))
        return fail("damaged archive (ZIP64 end of central directory not found)");
    }
    zip64 = true;
    disk = Get32(rec + 16);
    cdDisk = Get32(rec + 20);
    total = Get64(rec + 32);
    cdSize = Get64(rec + 40);
    cdOffset = Get64(rec + 48);
    cdEnd = recPos;
  }
  if (disk != 0 || cdDisk != 0) {
    return fail("multi-volume ZIP archives are not supported", OpenFailure::kUnsupported);
  }
  if (cdSize > cdEnd || cdOffset > cdEnd - cdSize)
    return fail("damaged or truncated archive (central directory out of range)");
  uint64_t shift = cdEnd - cdSize - cdOffset;  // bytes in front of the archive
  std::vector<uint8_t> cd(static_cast<size_t>(cdSize));
  if (!ReadAt(cdOffset + shift, cd.data(), cd.size())) {
    return fail("read error", OpenFailure::kCannotOpen);
  }

  size_t p = 0;
  while (p + kCentralHeaderSize <= cd.size() && Get32(&cd[p]) == kCentralHeaderSig) {
    const uint8_t* h = &cd[p];
    size_t nameLen = Get16(h + 28), extraLen = Get16(h + 30), commentLen = Get16(h + 32);
    if (p + kCentralHeaderSize + nameLen + extraLen + commentLen > cd.size()) break;
    ZipEntry e;
    uint16_t madeBy = Get16(h + 4);
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.dosTime = Get16(h + 12);
    e.dosDate = Get16(h + 14);
    e.crc = Get32(h + 16);
    uint32_t comp32 = Get32(h + 20), size32 = Get32(h + 24), offset32 = Get32(h + 42);
    e.compressedSize = comp32;
    e.size = size32;
    e.localHeaderOffset = offset32;
    e.externalAttributes = Get32(h + 38);
    std::string raw(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLen);
    // Names are UTF-8 when flagged so; otherwise code page 437, except that archivers on Unix
    // store the bytes of the (nowadays UTF-8) file names as they are.
    bool utf8 = (e.flags & 0x800) || ((madeBy >> 8) == 3 && IsValidUtf8(raw));
    e.name = utf8 ? raw : Cp437ToUtf8(raw);
    ParseExtra(h + kCentralHeaderSize + nameLen, extraLen, raw, &e, size32 == 0xFFFFFFFF,
               comp32 == 0xFFFFFFFF, offset32 == 0xFFFFFFFF);
    e.localHeaderOffset += shift;
    bool dosDir = (e.externalAttributes & 0x10) != 0 && (madeBy >> 8) != 3;
    bool unixDir = (madeBy >> 8) == 3 && ((e.externalAttributes >> 16) & 0170000) == 0040000;
    e.isDirectory = (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) ||
                    ((dosDir || unixDir) && e.size == 0);
    // A symbolic link from a Unix host keeps its target as its data.
    e.isSymlink =
        !e.isDirectory && (madeBy >> 8) == 3 && ((e.externalAttributes >> 16) & 0170000) == 0120000;
    entries_.push_back(std::move(e));
    p += kCentralHeaderSize + nameLen + extraLen + commentLen;
  }
  uint64_t count = entries_.size();
  if (zip64 ? count != total : (count & 0xFFFF) != total)
    return fail("damaged archive (central directory incomplete)");
  // The records must fill the directory; only a digital signature may follow them.
  if (p + 6 <= cd.size() && Get32(&cd[p]) == kDigitalSignatureSig &&
      p + 6 + Get16(&cd[p + 4]) == cd.size())
    p = cd.size();
  if (p != cd.size())
    return fail("damaged archive (the central directory holds data that are not entry records)");
  return CheckLayout(shift, cdOffset + shift, error);
}

bool ZipArchive::CheckLayout(uint64_t archiveStart, uint64_t directoryStart, std::string* error) {
  auto fail = [&](const std::string& why) {
    openFailure_ = OpenFailure::kDamaged;
    if (error) *error = "damaged archive (" + why + ")";
    return false;
  };
  std::vector<size_t> order(entries_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return entries_[a].localHeaderOffset < entries_[b].localHeaderOffset;
  });
  // Entries the directory does not list, in front of the first one it does.
  uint64_t first = order.empty() ? directoryStart : entries_[order[0]].localHeaderOffset;
  if (first > archiveStart) {
    for (uint64_t at : {archiveStart, uint64_t{0}}) {
      uint8_t sig[4];
      if (at < first && ReadAt(at, sig, sizeof sig) && Get32(sig) == kLocalHeaderSig)
        return fail("the central directory does not list the entries at the start of the file");
    }
  }
  uint64_t claimed = 0, capacity = 0;
  auto add = [](uint64_t& sum, uint64_t v) { sum = v > UINT64_MAX - sum ? UINT64_MAX : sum + v; };
  uint64_t previousEnd = archiveStart;
  for (size_t i : order) {
    ZipEntry& e = entries_[i];
    uint8_t lh[kLocalHeaderSize];
    if (e.localHeaderOffset < previousEnd)
      return fail("entries overlap: " + PrintableName(e.name) + " lies in the data of another");
    if (e.localHeaderOffset > directoryStart ||
        directoryStart - e.localHeaderOffset < kLocalHeaderSize ||
        !ReadAt(e.localHeaderOffset, lh, sizeof lh) || Get32(lh) != kLocalHeaderSig)
      return fail("the local header of " + PrintableName(e.name) + " is not where its record says");
    e.dataOffset = e.localHeaderOffset + kLocalHeaderSize + Get16(lh + 26) + Get16(lh + 28);
    // Data running past the directory are found when the entry is decoded (a cut archive).
    previousEnd =
        e.compressedSize > UINT64_MAX - e.dataOffset ? UINT64_MAX : e.dataOffset + e.compressedSize;
    if (e.method == 0 || e.method == 8) {
      add(claimed, e.size);
      // Deflate turns a bit into at most 129 bytes (258 for two one-bit codes).
      uint64_t most = e.method == 0                              ? e.compressedSize
                      : e.compressedSize > UINT64_MAX / 1032 - 1 ? UINT64_MAX
                                                                 : e.compressedSize * 1032 + 1032;
      add(capacity, most);
    }
  }
  if (claimed > capacity) return fail("entries are recorded larger than their data can hold");
  return true;
}

EntryError ZipArchive::Decode(size_t index, const std::vector<std::string>& passwords,
                              const Sink& sink, std::string* detail) {
  const ZipEntry& e = entries_.at(index);
  auto fail = [&](EntryError err, const std::string& why) {
    if (detail) *detail = why;
    return err;
  };
  // The authentication code after an AES entry's data.
  auto checkAuthentication = [&](AesDecryptor& aes) {
    uint8_t code[AesDecryptor::kAuthCodeSize];
    if (std::fread(code, 1, sizeof code, file_) != sizeof code)
      return fail(EntryError::kRead, "read error");
    if (!aes.Verify(code))
      return fail(EntryError::kAuthentication,
                  "authentication code mismatch (wrong password or damaged data)");
    return EntryError::kNone;
  };
  if (e.encrypted() && (e.flags & 0x40))
    return fail(EntryError::kUnsupported, "unsupported encryption (strong encryption)");
  // An AES entry: method 99 with its extra field (which gives the real method).
  const bool useAes = e.method == 99 || e.aesStrength != 0 || e.aesVersion != 0;
  if (useAes && (e.method == 99 || !e.encrypted() || e.aesStrength < 1 || e.aesStrength > 3))
    return fail(EntryError::kUnsupported, "unsupported encryption");
  if (e.method != 0 && e.method != 8)
    return fail(EntryError::kUnsupported, "unsupported compression method " + MethodName(e));

  // The local header was checked when the archive was opened.
  uint64_t dataStart = e.dataOffset;
  if (dataStart > fileSize_ || e.compressedSize > fileSize_ - dataStart)
    return fail(EntryError::kTruncated, "archive is truncated (entry data missing)");
  if (e.isDirectory && e.compressedSize == 0) return EntryError::kNone;

  if (inBuf_.empty()) {
    inBuf_.resize(kBlockSize);
    outBuf_.resize(kBlockSize);
  }
  uint64_t remaining = e.compressedSize;
  uint64_t readPos = dataStart;

  std::optional<TraditionalCipher> traditional;
  AesDecryptor aes;
  if (e.encrypted()) {
    if (passwords.empty()) return fail(EntryError::kPasswordRequired, "password required");
    if (useAes) {
      size_t saltSize = AesDecryptor::SaltSize(e.aesStrength);
      size_t overhead = saltSize + AesDecryptor::kVerifierSize + AesDecryptor::kAuthCodeSize;
      if (remaining < overhead) return fail(EntryError::kCorrupt, "encrypted data too short");
      uint8_t head[16 + AesDecryptor::kVerifierSize];
      if (!ReadAt(readPos, head, saltSize + AesDecryptor::kVerifierSize))
        return fail(EntryError::kRead, "read error");
      bool ok = false;
      for (const std::string& pw : passwords) {
        if (aes.Init(e.aesStrength, pw, head, head + saltSize)) {
          ok = true;
          break;
        }
      }
      if (!ok) return fail(EntryError::kWrongPassword, "wrong password");
      readPos += saltSize + AesDecryptor::kVerifierSize;
      remaining -= overhead;
    } else {
      if (remaining < TraditionalCipher::kHeaderSize)
        return fail(EntryError::kCorrupt, "encrypted data too short");
      uint8_t head[TraditionalCipher::kHeaderSize];
      if (!ReadAt(readPos, head, sizeof head)) return fail(EntryError::kRead, "read error");
      for (const std::string& pw : passwords) {
        TraditionalCipher c(pw);
        uint8_t copy[sizeof head];
        std::memcpy(copy, head, sizeof head);
        uint8_t check = c.DecryptHeader(copy);
        // The check byte is the CRC's high byte, or the time's high byte when the sizes follow
        // the data; writers differ, so either is accepted (the CRC decides in the end).
        if (check == static_cast<uint8_t>(e.crc >> 24) ||
            check == static_cast<uint8_t>(e.dosTime >> 8)) {
          traditional = c;
          break;
        }
      }
      if (!traditional) return fail(EntryError::kWrongPassword, "wrong password");
      readPos += sizeof head;
      remaining -= sizeof head;
    }
  }

  // Deflate data stream through ISA-L's inflate, which also keeps their CRC.
  inflate_state* z = nullptr;
  if (e.method == 8) {
    if (!inflater_) inflater_.reset(new inflate_state());
    z = inflater_.get();
    isal_inflate_init(z);
    z->crc_flag = ISAL_GZIP_NO_HDR;
  }

  if (SeekTo(file_, readPos) != 0) return fail(EntryError::kRead, "read error");
  uLong crc = crc32(0, nullptr, 0);
  uint64_t produced = 0;
  // A deflate entry without any data counts as empty.
  bool streamEnd = e.method == 0 || (remaining == 0 && e.size == 0);
  auto emit = [&](const uint8_t* data, size_t n) -> EntryError {
    if (n > e.size - produced) return EntryError::kCorrupt;
    produced += n;
    if (!z) crc = crc32_z(crc, data, n);
    return sink(data, n) ? EntryError::kNone : EntryError::kAborted;
  };
  while (remaining > 0 && !(e.method == 8 && streamEnd)) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, inBuf_.size()));
    if (std::fread(inBuf_.data(), 1, chunk, file_) != chunk)
      return fail(EntryError::kRead, "read error");
    remaining -= chunk;
    if (useAes) {
      aes.Decrypt(inBuf_.data(), chunk);
    } else if (traditional) {
      traditional->Decrypt(inBuf_.data(), chunk);
    }
    if (e.method == 0) {
      EntryError r = emit(inBuf_.data(), chunk);
      if (r == EntryError::kCorrupt) return fail(r, "entry is larger than recorded");
      if (r != EntryError::kNone) return fail(r, "aborted");
      continue;
    }
    z->next_in = inBuf_.data();
    z->avail_in = static_cast<uint32_t>(chunk);
    do {
      z->next_out = outBuf_.data();
      z->avail_out = static_cast<uint32_t>(outBuf_.size());
      const uint32_t before = z->avail_in;
      if (isal_inflate(z) < 0)
        return fail(EntryError::kCorrupt, traditional ? "damaged compressed data (wrong password?)"
                                                      : "damaged compressed data");
      size_t n = outBuf_.size() - z->avail_out;
      if (n) {
        EntryError r = emit(outBuf_.data(), n);
        if (r == EntryError::kCorrupt) return fail(r, "entry is larger than recorded");
        if (r != EntryError::kNone) return fail(r, "aborted");
      }
      if (z->block_state == ISAL_BLOCK_FINISH) {
        streamEnd = true;
        break;
      }
      if (n == 0 && z->avail_in == before) break;  // it needs more input
    } while (z->avail_out == 0 || z->avail_in > 0);
  }
  if (z) crc = z->crc;
  if (useAes) {
    // Data after the end of the deflate stream still count for the authentication code.
    while (remaining > 0) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, inBuf_.size()));
      if (std::fread(inBuf_.data(), 1, chunk, file_) != chunk)
        return fail(EntryError::kRead, "read error");
      aes.Decrypt(inBuf_.data(), chunk);
      remaining -= chunk;
    }
    if (const EntryError err = checkAuthentication(aes); err != EntryError::kNone) return err;
  }
  if (!streamEnd) return fail(EntryError::kCorrupt, "compressed data end early");
  if (produced != e.size) return fail(EntryError::kCorrupt, "entry is shorter than recorded");
  // AE-2 entries carry no CRC; the authentication code stands in for it.
  if (!(useAes && e.aesVersion == 2) && static_cast<uint32_t>(crc) != e.crc)
    return fail(EntryError::kCrc, traditional ? "CRC error (wrong password?)" : "CRC error");
  return EntryError::kNone;
}

}  // namespace qm::engines::zip
