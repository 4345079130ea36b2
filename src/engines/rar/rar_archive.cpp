#include "engines/rar/rar_archive.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "engines/common/safe_path.h"
#include "engines/rar/blake2sp.h"
#include "engines/rar/crypto.h"
#include "engines/rar/rar3_container.h"
#include "engines/rar/rar5_container.h"
#include "engines/rar/unpack3.h"
#include "engines/rar/unpack5.h"

namespace qm::engines::rar {

namespace fs = std::filesystem;

namespace {

const uint8_t kSig5[8] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
const uint8_t kSig3[7] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
// Self-extracting archives carry a program before the archive.
constexpr size_t kMaxSfxSearch = 0x100000;

// Finds the signature; leaves the file after it. Returns 3, 5 or 0.
int FindSignature(VolumeFile& f) {
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(f.Size(), kMaxSfxSearch + 8)));
  if (!f.Seek(0) || !f.ReadExact(buf.data(), buf.size())) return 0;
  for (size_t i = 0; i + 7 <= buf.size(); ++i) {
    if (buf[i] != 0x52) continue;
    if (i + 8 <= buf.size() && std::memcmp(buf.data() + i, kSig5, 8) == 0) {
      f.Seek(i + 8);
      return 5;
    }
    if (std::memcmp(buf.data() + i, kSig3, 7) == 0) {
      f.Seek(i + 7);
      return 3;
    }
  }
  return 0;
}

std::string Normalise(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// Decoded bytes go to a file (or nowhere when testing), through the checksums, with a
// progress message for every block.
class EntrySink : public OutputSink {
 public:
  EntrySink(std::FILE* f, bool blake, const Callback* cb, uint64_t limit)
      : f_(f), useBlake_(blake), cb_(cb), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (written_ + size > limit_) {
      overflow_ = true;
      return false;
    }
    crc_ = Crc32(crc_, data, size);
    if (useBlake_) blake_.Update(data, size);
    if (f_ && std::fwrite(data, 1, size, f_) != size) {
      writeFailed_ = true;
      return false;
    }
    if (memory_) memory_->insert(memory_->end(), data, data + size);
    written_ += size;
    if (cb_ && *cb_ && (*cb_)(kProcessData, intptr_t(data), intptr_t(size)) == -1) {
      cancelled_ = true;
      return false;
    }
    return true;
  }
  void KeepInMemory(std::vector<uint8_t>* m) { memory_ = m; }
  uint32_t crc() const { return crc_; }
  void Blake(uint8_t out[32]) { blake_.Final(out); }
  bool writeFailed() const { return writeFailed_; }
  bool cancelled() const { return cancelled_; }
  bool overflow() const { return overflow_; }
  uint64_t written() const { return written_; }

 private:
  std::FILE* f_;
  bool useBlake_;
  const Callback* cb_;
  uint64_t limit_;
  uint32_t crc_ = 0;
  Blake2sp blake_;
  uint64_t written_ = 0;
  bool writeFailed_ = false, cancelled_ = false, overflow_ = false;
  std::vector<uint8_t>* memory_ = nullptr;
};

std::FILE* OpenForWrite(const fs::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wb");
#else
  return std::fopen(p.c_str(), "wb");
#endif
}

// Whether a relative link target, seen from the link's folder, stays inside the root.
bool LinkStaysInside(const std::string& linkName, std::string target) {
  for (char& c : target) {
    if (c == '\\') c = '/';
  }
  if (target.empty() || target[0] == '/' || (target.size() > 1 && target[1] == ':')) return false;
  std::vector<std::string> parts;
  size_t slash = linkName.rfind('/');
  std::string base = slash == std::string::npos ? "" : linkName.substr(0, slash);
  auto push = [&](const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string c = path.substr(start, end - start);
      if (c == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!c.empty() && c != ".") {
        parts.push_back(c);
      }
      start = end + 1;
    }
    return true;
  };
  return push(base) && push(target);
}

}  // namespace

struct Archive::Impl {
  std::string firstPath;
  std::string curPath;
  OpenMode mode = OpenMode::List;
  VolumeFile file;
  std::unique_ptr<Container> container;
  int format = 0;
  bool havePassword = false;
  std::string password;
  Callback cb;
  EntryInfo cur;
  bool haveCur = false;
  bool processed = true;
  bool open = false;
  Unpack5 unpack5;
  std::unique_ptr<Unpack3> unpack3;
  bool solidChainOk = true;
  std::map<std::string, Rar5Keys> keys5;
  std::map<std::string, Rar3Keys> keys3;
  std::string* lastError = nullptr;

  void Fail(const std::string& why) { *lastError = why; }

  bool GetPassword(std::string* pw) {
    if (havePassword) {
      *pw = password;
      return !pw->empty();
    }
    if (cb) {
      char buf[512] = {};
      int r = cb(kNeedPassword, intptr_t(buf), intptr_t(sizeof buf));
      buf[sizeof buf - 1] = 0;
      if (r != -1 && buf[0] != 0) {
        password = buf;
        havePassword = true;
        *pw = password;
        return true;
      }
    }
    return false;
  }

  int OpenVolume(const std::string& path, bool first) {
    if (!file.Open(PathFromUtf8(path))) {
      Fail("cannot open " + path);
      return kOpenError;
    }
    int fmt = FindSignature(file);
    if (fmt == 0 || (!first && fmt != format)) {
      Fail(path + " is not a RAR archive");
      return kBadArchive;
    }
    if (first) {
      format = fmt;
      if (fmt == 5) {
        container = std::make_unique<Rar5Container>();
      } else {
        container = std::make_unique<Rar3Container>();
      }
      container->password = [this](std::string* pw) { return GetPassword(pw); };
    }
    curPath = path;
    int r = container->ReadVolumeStart(file);
    if (r != kOk) {
      Fail(r == kBadArchive ? path + " is not a RAR archive" : "archive header broken");
      if (r == kMissingPassword || r == kBadPassword) return r;
      return r == kBadArchive ? kBadArchive : kBadData;
    }
    return kOk;
  }

  int AdvanceVolume() {
    std::string next = NextVolumeName(curPath, container->newNumbering);
    std::vector<char> buf(kPathBufferSize, 0);
    std::error_code ec;
    for (;;) {
      std::strncpy(buf.data(), next.c_str(), buf.size() - 1);
      bool exists = fs::is_regular_file(PathFromUtf8(next), ec);
      if (cb) {
        int r = cb(kChangeVolume, intptr_t(buf.data()), exists ? kVolumeNotify : kVolumeAsk);
        if (r == -1) {
          Fail("volume change refused: " + next);
          return kOpenError;
        }
        if (!exists) {
          std::string asked(buf.data());
          if (asked != next && fs::is_regular_file(PathFromUtf8(asked), ec)) {
            next = asked;
            continue;
          }
        }
      }
      if (!exists) {
        Fail("missing volume " + next);
        return kOpenError;
      }
      break;
    }
    return OpenVolume(next, false);
  }

  // Moves to the next part of a file split over volumes.
  int AdvanceToContinuation() {
    int r = AdvanceVolume();
    if (r != kOk) return r;
    EntryInfo part;
    bool more = false;
    r = container->NextEntry(file, &part, &more);
    if (r != kOk || !part.splitBefore) {
      Fail("volume does not continue " + cur.name);
      return r == kOk || r == kEndArchive ? kBadData : r;
    }
    cur.dataOffset = part.dataOffset;
    cur.packedSize = part.packedSize;
    cur.splitAfter = part.splitAfter;
    cur.hasCrc = part.hasCrc;
    cur.crc = part.crc;
    cur.hasBlake2 = part.hasBlake2;
    std::memcpy(cur.blake2, part.blake2, 32);
    if (part.crypt.kind != CryptInfo::None) std::memcpy(cur.crypt.iv, part.crypt.iv, 16);
    return kOk;
  }

  // Moves past the rest of the current entry's data, through its later volumes.
  int SkipRest() {
    for (;;) {
      if (!file.Seek(cur.dataOffset + cur.packedSize)) return kReadError;
      if (!cur.splitAfter) return kOk;
      int r = AdvanceToContinuation();
      if (r != kOk) return r;
    }
  }

  int Rar5KeysFor(const CryptInfo& c, const Rar5Keys** out) {
    std::string pw;
    if (!GetPassword(&pw)) {
      Fail("password needed for " + cur.name);
      return kMissingPassword;
    }
    std::string id =
        pw + '\0' + std::string(reinterpret_cast<const char*>(c.salt), 16) + char(c.lg2Count);
    auto it = keys5.find(id);
    if (it == keys5.end()) {
      Rar5Keys k;
      if (!DeriveRar5Keys(pw, c.salt, c.lg2Count, &k)) {
        Fail("cannot derive the key for " + cur.name);
        return kBadPassword;
      }
      it = keys5.emplace(id, k).first;
    }
    if (c.hasCheck && std::memcmp(it->second.check, c.check, 8) != 0) {
      Fail("wrong password for " + cur.name);
      return kBadPassword;
    }
    *out = &it->second;
    return kOk;
  }

  int Rar3KeysFor(const CryptInfo& c, const Rar3Keys** out) {
    std::string pw;
    if (!GetPassword(&pw)) {
      Fail("password needed for " + cur.name);
      return kMissingPassword;
    }
    std::string id =
        pw + '\0' + (c.hasSalt ? std::string(reinterpret_cast<const char*>(c.salt), 8) : "-");
    auto it = keys3.find(id);
    if (it == keys3.end()) {
      Rar3Keys k;
      if (!DeriveRar3Keys(pw, c.hasSalt ? c.salt : nullptr, &k)) return kBadPassword;
      it = keys3.emplace(id, k).first;
    }
    *out = &it->second;
    return kOk;
  }
};

namespace {

// The packed bytes of the current entry, across volumes, decrypted when needed.
class PackedStream : public ByteSource {
 public:
  explicit PackedStream(Archive::Impl* impl) : a_(impl) {}

  int Start() {
    left_ = a_->cur.packedSize;
    if (!a_->file.Seek(a_->cur.dataOffset)) return kReadError;
    return InitCipher();
  }
  int error() const { return error_; }

  long Read(uint8_t* buf, size_t size) override {
    for (;;) {
      if (encrypted_) {
        if (decPos_ < decLen_) {
          size_t n = std::min(size, decLen_ - decPos_);
          std::memcpy(buf, dec_.data() + decPos_, n);
          decPos_ += n;
          return long(n);
        }
        if (left_ > 0) {
          size_t n = size_t(std::min<uint64_t>(left_, dec_.size()));
          n &= ~size_t(15);
          if (n == 0) {
            // Encrypted data always fills whole cipher blocks.
            left_ = 0;
            continue;
          }
          if (!a_->file.ReadExact(dec_.data(), n) || !aes_.Decrypt(dec_.data(), n)) {
            error_ = kBadData;  // the archive ends inside the entry's data
            return -1;
          }
          left_ -= n;
          decPos_ = 0;
          decLen_ = n;
          continue;
        }
      } else if (left_ > 0) {
        size_t n = size_t(std::min<uint64_t>(left_, size));
        long got = a_->file.ReadSome(buf, n);
        if (got <= 0) {
          error_ = got == 0 ? kBadData : kReadError;  // truncated archive, or I/O failure
          return -1;
        }
        left_ -= uint64_t(got);
        return got;
      }
      if (!a_->cur.splitAfter) return 0;
      int r = a_->AdvanceToContinuation();
      if (r != kOk) {
        error_ = r;
        return -1;
      }
      left_ = a_->cur.packedSize;
      r = InitCipher();
      if (r != kOk) {
        error_ = r;
        return -1;
      }
    }
  }

  // Keys for the entry; set by the caller before Start.
  const uint8_t* key = nullptr;
  size_t keyBytes = 0;
  const uint8_t* iv3 = nullptr;

 private:
  int InitCipher() {
    decPos_ = decLen_ = 0;
    encrypted_ = key != nullptr;
    if (!encrypted_) return kOk;
    dec_.resize(0x10000);
    const uint8_t* iv = a_->cur.crypt.kind == CryptInfo::Aes256Rar5 ? a_->cur.crypt.iv : iv3;
    if (!aes_.Init(key, keyBytes, iv)) return kUnknownError;
    return kOk;
  }

  Archive::Impl* a_;
  uint64_t left_ = 0;
  bool encrypted_ = false;
  AesCbcDecryptor aes_;
  std::vector<uint8_t> dec_;
  size_t decPos_ = 0, decLen_ = 0;
  int error_ = 0;
};

DecodeStatus CopyStored(ByteSource& src, OutputSink& out, uint64_t size, bool sizeKnown) {
  std::vector<uint8_t> buf(0x40000);
  uint64_t done = 0;
  while (!sizeKnown || done < size) {
    size_t want = buf.size();
    if (sizeKnown) want = size_t(std::min<uint64_t>(want, size - done));
    long got = src.Read(buf.data(), want);
    if (got < 0) return DecodeStatus::BadData;
    if (got == 0) break;
    if (!out.Write(buf.data(), size_t(got))) return DecodeStatus::Aborted;
    done += uint64_t(got);
  }
  return sizeKnown && done != size ? DecodeStatus::BadData : DecodeStatus::Ok;
}

int64_t DosTimeToNs(uint32_t dos) {
  std::tm tm = {};
  tm.tm_sec = int((dos & 0x1f) * 2);
  tm.tm_min = int((dos >> 5) & 0x3f);
  tm.tm_hour = int((dos >> 11) & 0x1f);
  tm.tm_mday = int((dos >> 16) & 0x1f);
  tm.tm_mon = int(((dos >> 21) & 0x0f)) - 1;
  tm.tm_year = int(((dos >> 25) & 0x7f)) + 80;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return int64_t(t) * 1000000000LL;
}

void ApplyTimeAndAttributes(const fs::path& p, const EntryInfo& e) {
  std::error_code ec;
  if (e.hasMtime) {
    int64_t ns = e.mtimeIsLocal ? DosTimeToNs(e.dosTime) : e.mtimeNs;
    auto sys = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(ns)));
    auto ft =
        fs::file_time_type::clock::now() + std::chrono::duration_cast<fs::file_time_type::duration>(
                                               sys - std::chrono::system_clock::now());
    fs::last_write_time(p, ft, ec);
  }
  if (e.isDirectory) return;
  if (e.unixHost) {
    fs::permissions(p, fs::perms(e.attributes & 0777), ec);
  } else if (e.attributes & 1) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  }
}

}  // namespace

Archive::Archive() : impl_(std::make_unique<Impl>()) {
  impl_->lastError = &lastError_;
}
Archive::~Archive() = default;

bool Archive::IsSolid() const {
  return impl_->container && impl_->container->isSolid;
}
bool Archive::IsVolume() const {
  return impl_->container && impl_->container->isVolume;
}
bool Archive::HasEncryptedHeaders() const {
  return impl_->container && impl_->container->encryptedHeaders;
}

int Archive::Open(const std::string& pathUtf8, OpenMode mode) {
  Close();
  impl_ = std::make_unique<Impl>();
  impl_->lastError = &lastError_;
  lastError_.clear();
  impl_->mode = mode;
  impl_->firstPath = pathUtf8;
  int r = impl_->OpenVolume(pathUtf8, true);
  if (r != kOk) {
    impl_->file.Close();
    return r;
  }
  impl_->open = true;
  return kOk;
}

void Archive::SetPassword(const std::string& utf8) {
  impl_->password = utf8;
  impl_->havePassword = true;
}

void Archive::SetCallback(Callback cb) {
  impl_->cb = std::move(cb);
}

int Archive::Close() {
  if (!impl_) return kOk;
  bool wasOpen = impl_->open;
  impl_->file.Close();
  impl_->open = false;
  impl_->haveCur = false;
  (void)wasOpen;
  return kOk;
}

int Archive::ReadHeader(Header* out) {
  Impl& a = *impl_;
  if (!a.open) return kBadArchive;
  if (a.haveCur && !a.processed) {
    int r = ProcessFile(kSkip);
    if (r != kOk) return r;
  }
  a.haveCur = false;
  for (;;) {
    bool more = false;
    int r = a.container->NextEntry(a.file, &a.cur, &more);
    if (r == kEndArchive) {
      if (!more) return kEndArchive;
      r = a.AdvanceVolume();
      if (r != kOk) return r;
      continue;
    }
    if (r != kOk) {
      if (r == kMissingPassword) {
        lastError_ = "the archive headers are encrypted; a password is needed";
      } else if (r == kBadPassword) {
        lastError_ = "wrong password for the archive headers";
      } else if (lastError_.empty()) {
        lastError_ = "broken header";
      }
      return r;
    }
    if (a.cur.splitBefore) {
      // The rest of a file that began in an earlier volume.
      a.file.Seek(a.cur.dataOffset + a.cur.packedSize);
      continue;
    }
    break;
  }
  a.cur.name = Normalise(a.cur.name);
  if (a.cur.format == 3 && a.cur.hasMtime == false && a.cur.dosTime != 0) {
    a.cur.hasMtime = true;
    a.cur.mtimeIsLocal = true;
    a.cur.mtimeNs = 0;
  }
  a.haveCur = true;
  a.processed = false;
  Header h;
  h.name = a.cur.name;
  h.unpackedSize = a.cur.unpackedSize;
  h.packedSize = a.cur.packedSize;
  h.attributes = a.cur.attributes;
  h.hostOs = a.cur.hostOs;
  h.isDirectory = a.cur.isDirectory;
  h.encrypted = a.cur.crypt.kind != CryptInfo::None;
  h.solid = a.cur.solid;
  h.splitBefore = a.cur.splitBefore;
  h.splitAfter = a.cur.splitAfter;
  h.crc = a.cur.crc;
  h.hasMtime = a.cur.hasMtime;
  h.mtimeNs = a.cur.mtimeIsLocal ? a.cur.mtimeNs + DosTimeToNs(a.cur.dosTime) : a.cur.mtimeNs;
  h.unpackVersion = a.cur.unpackVersion;
  h.method = a.cur.method;
  h.dictionary = a.cur.dictionary;
  h.redirection = a.cur.redirection;
  if (a.cur.format == 3 && a.cur.unixHost && (a.cur.attributes & 0xf000) == 0xa000) {
    h.redirection = Redirection::UnixSymlink;  // its target is the entry's data
  }
  h.redirectionTarget = a.cur.redirectionTarget;
  if (out) *out = h;
  return kOk;
}

int Archive::ProcessFile(int operation, const std::string& destDir, const std::string& destName) {
  Impl& a = *impl_;
  if (!a.open || !a.haveCur || a.processed) return kUnknownError;
  a.processed = true;
  EntryInfo& e = a.cur;
  bool solidArchive = a.container->isSolid || e.solid;
  bool hasData = !e.isDirectory && e.redirection == Redirection::None;
  if (a.mode == OpenMode::List || (operation == kSkip && (!solidArchive || !hasData))) {
    return a.SkipRest();
  }
  bool write = operation == kExtract;

  fs::path target;
  if (write) {
    std::string why;
    if (!destName.empty()) {
      target = PathFromUtf8(destName);
    } else {
      auto resolved = ResolveUnder(PathFromUtf8(destDir.empty() ? "." : destDir), e.name, &why);
      if (!resolved) {
        lastError_ = e.name + ": " + why;
        a.SkipRest();
        return kCreateError;
      }
      target = *resolved;
    }
  }
  std::error_code ec;
  if (e.isDirectory) {
    int r = a.SkipRest();
    if (write) {
      fs::create_directories(target, ec);
      if (!fs::is_directory(target, ec)) {
        lastError_ = "cannot create folder " + e.name;
        return kCreateError;
      }
      ApplyTimeAndAttributes(target, e);
    }
    return r;
  }
  if (e.redirection != Redirection::None) {
    int r = a.SkipRest();
    if (r != kOk || !write) return r;
    fs::create_directories(target.parent_path(), ec);
    if (e.redirection == Redirection::HardLink || e.redirection == Redirection::FileCopy) {
      std::string why;
      auto source = ResolveUnder(PathFromUtf8(destDir.empty() ? "." : destDir),
                                 Normalise(e.redirectionTarget), &why);
      if (!source || !fs::is_regular_file(fs::symlink_status(*source, ec))) {
        lastError_ = e.name + ": link target " + e.redirectionTarget + " is not in the folder";
        return kCreateError;
      }
      if (!fs::copy_file(*source, target, fs::copy_options::overwrite_existing, ec)) {
        lastError_ = "cannot create " + e.name;
        return kCreateError;
      }
      ApplyTimeAndAttributes(target, e);
      return kOk;
    }
    if (!LinkStaysInside(e.name, e.redirectionTarget)) {
      lastError_ = e.name + ": link to " + e.redirectionTarget + " leads out of the folder";
      return kCreateError;
    }
    fs::remove(target, ec);
    fs::create_symlink(PathFromUtf8(Normalise(e.redirectionTarget)), target, ec);
    if (ec) {
      lastError_ = "cannot create link " + e.name;
      return kCreateError;
    }
    return kOk;
  }

  if (e.solid && !a.solidChainOk) {
    a.SkipRest();
    lastError_ = e.name + ": the solid data before it could not be decoded";
    return kBadData;
  }
  unsigned ver = e.unpackVersion;
  bool known =
      e.method == 0 || ver == 50 || ver == 70 || ver == 29 || ver == 36 || ver == 20 || ver == 26;
  if (!known) {
    a.SkipRest();
    a.solidChainOk = false;
    lastError_ = e.name + ": unsupported packing method (version " + std::to_string(ver) + ")";
    return kUnknownFormat;
  }

  bool encrypted = e.crypt.kind != CryptInfo::None;
  if (encrypted && e.format == 3 && ver < 29) {
    // Archivers before 2.9 used their own cipher, which this reader does not offer.
    a.SkipRest();
    a.solidChainOk = false;
    lastError_ = e.name + ": encrypted with the cipher of RAR 2.x, which is not supported";
    return kUnknownFormat;
  }
  PackedStream src(&a);
  const Rar5Keys* k5 = nullptr;
  if (encrypted) {
    int r;
    if (e.crypt.kind == CryptInfo::Aes256Rar5) {
      r = a.Rar5KeysFor(e.crypt, &k5);
      if (r == kOk) {
        src.key = k5->key;
        src.keyBytes = 32;
      }
    } else {
      const Rar3Keys* k3 = nullptr;
      r = a.Rar3KeysFor(e.crypt, &k3);
      if (r == kOk) {
        src.key = k3->key;
        src.keyBytes = 16;
        src.iv3 = k3->iv;
      }
    }
    if (r != kOk) {
      a.SkipRest();
      a.solidChainOk = false;
      return r;
    }
  }

  bool isRar3Link = e.format == 3 && e.unixHost && (e.attributes & 0xf000) == 0xa000;
  // A read-only file in the way is not replaced (the caller may remove it and try again);
  // the data is still decoded so that a solid group stays in step.
  bool readOnlyTarget = false;
  if (write && !isRar3Link) {
    auto st = fs::symlink_status(target, ec);
    readOnlyTarget =
        fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
  }
  fs::path temp;
  std::FILE* f = nullptr;
  if (write && !isRar3Link && !readOnlyTarget) {
    fs::create_directories(target.parent_path(), ec);
    temp = target;
    temp += PathFromUtf8(".qmpart~");
    f = OpenForWrite(temp);
    if (!f) {
      a.SkipRest();
      a.solidChainOk = !solidArchive;
      lastError_ = "cannot create " + e.name;
      return kCreateError;
    }
  }
  uint64_t limit = e.sizeKnown ? e.unpackedSize : UINT64_MAX;
  EntrySink sink(f, e.hasBlake2, &a.cb, limit);
  std::vector<uint8_t> linkTarget;
  if (isRar3Link) {
    sink = EntrySink(nullptr, false, nullptr, std::min<uint64_t>(limit, 0x10000));
    sink.KeepInMemory(&linkTarget);
  }
  DecodeStatus st = DecodeStatus::BadData;
  int r = src.Start();
  if (r == kOk) {
    if (e.method == 0) {
      st = CopyStored(src, sink, e.unpackedSize, e.sizeKnown);
    } else if (ver == 50 || ver == 70) {
      Unpack5::Params p;
      p.dictionary = e.dictionary;
      p.extendedDistances = ver == 70;
      p.solid = e.solid;
      p.sizeKnown = e.sizeKnown;
      p.size = e.unpackedSize;
      st = a.unpack5.Decode(src, sink, p);
    } else {
      if (!a.unpack3) a.unpack3 = std::make_unique<Unpack3>();
      Unpack3::Params p;
      p.version = ver;
      p.dictionary = e.dictionary;
      p.solid = e.solid;
      p.size = e.unpackedSize;
      st = a.unpack3->Decode(src, sink, p);
    }
  }
  int rest = a.SkipRest();
  if (f) {
    if (std::fclose(f) != 0 && st == DecodeStatus::Ok) st = DecodeStatus::Aborted;
  }
  auto discard = [&](int code, const std::string& why) {
    if (!temp.empty()) fs::remove(temp, ec);
    lastError_ = e.name + ": " + why;
    a.solidChainOk = false;
    return code;
  };
  if (r != kOk) return discard(r, "cannot read the packed data");
  if (src.error() != 0 && st != DecodeStatus::Ok) {
    return discard(src.error(), lastError_.empty() ? "cannot read the packed data" : lastError_);
  }
  if (st != DecodeStatus::Ok && sink.cancelled()) return discard(kUnknownError, "cancelled");
  if (st != DecodeStatus::Ok && sink.writeFailed()) {
    return discard(kWriteError, "cannot write the file");
  }
  switch (st) {
    case DecodeStatus::Ok:
      break;
    case DecodeStatus::NoMemory:
      return discard(kNoMemory, "the dictionary of " + std::to_string(e.dictionary >> 20) +
                                    " MB is over the limit of " +
                                    std::to_string(LzWindow::kMaxSize >> 20) + " MB");
    case DecodeStatus::Aborted:
      return discard(encrypted ? kBadPassword : kBadData, "damaged data");
    case DecodeStatus::Unsupported:
      return discard(kUnknownFormat, "unsupported data");
    case DecodeStatus::BadData:
      return discard(encrypted ? kBadPassword : kBadData,
                     encrypted ? "wrong password or damaged data" : "damaged data");
  }
  if (rest != kOk) return discard(rest, "cannot read the rest of the entry");
  // Checksums of the whole file.
  bool good = true;
  if (e.hasBlake2) {
    uint8_t h[32];
    sink.Blake(h);
    if (k5 && e.crypt.keyedChecksums) Rar5KeyedHash(h, k5->hashKey);
    good = std::memcmp(h, e.blake2, 32) == 0;
  } else if (e.hasCrc) {
    uint32_t c = sink.crc();
    if (k5 && e.crypt.keyedChecksums) c = Rar5KeyedCrc(c, k5->hashKey);
    good = c == e.crc;
  }
  if (!good) {
    return discard(encrypted ? kBadPassword : kBadData,
                   encrypted ? "wrong password (checksum mismatch)" : "checksum mismatch");
  }
  a.solidChainOk = true;
  if (!write) return kOk;
  if (readOnlyTarget) {
    lastError_ = "cannot replace the read-only file " + e.name;
    return kCreateError;
  }
  if (isRar3Link) {
    std::string to(linkTarget.begin(), linkTarget.end());
    if (!LinkStaysInside(e.name, to)) {
      lastError_ = e.name + ": link to " + to + " leads out of the folder";
      return kCreateError;
    }
    fs::create_directories(target.parent_path(), ec);
    fs::remove(target, ec);
    fs::create_symlink(PathFromUtf8(to), target, ec);
    if (ec) {
      lastError_ = "cannot create link " + e.name;
      return kCreateError;
    }
    return kOk;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    lastError_ = "cannot replace " + e.name;
    return kCreateError;
  }
  ApplyTimeAndAttributes(target, e);
  return kOk;
}

std::string NextVolumeName(const std::string& path, bool newNumbering) {
  size_t slash = path.find_last_of("/\\");
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  std::string out = path;
  if (newNumbering) {
    // The last group of digits before the extension ("part01").
    size_t end = dot;
    while (end > nameStart && !(out[end - 1] >= '0' && out[end - 1] <= '9')) --end;
    if (end > nameStart) {
      size_t i = end;
      while (i > nameStart) {
        char& c = out[i - 1];
        if (c < '0' || c > '9') {
          out.insert(i, "1");
          return out;
        }
        if (c != '9') {
          ++c;
          return out;
        }
        c = '0';
        --i;
      }
      out.insert(nameStart, "1");
      return out;
    }
  }
  // Old numbering: name.rar, name.r00, name.r01, ..., name.r99, name.s00, ...
  std::string ext = dot < out.size() ? out.substr(dot + 1) : "";
  std::string lower = ext;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "rar" || lower.size() < 3) return out.substr(0, dot) + ".r00";
  std::string e = ext;
  for (size_t i = e.size(); i > 0; --i) {
    char& c = e[i - 1];
    if (c >= '0' && c <= '8') {
      ++c;
      break;
    }
    if (c == '9') {
      c = '0';
      continue;
    }
    ++c;
    break;
  }
  return out.substr(0, dot) + "." + e;
}

}  // namespace qm::engines::rar
