#include "engines/rar/rar_archive.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "engines/common/entry_writer.h"
#include "engines/common/file_links.h"
#include "engines/common/file_time.h"
#include "engines/common/link_entries.h"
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

// Decoded bytes go to the entry writer (or nowhere when testing), through the checksums, with
// a progress message for every block.
class EntrySink : public OutputSink {
 public:
  EntrySink(EntryWriter* writer, bool blake, const Callback* cb, uint64_t limit)
      : writer_(writer), useBlake_(blake), cb_(cb), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (size > limit_ - written_) return false;  // more than the header records
    crc_ = Crc32(crc_, data, size);
    if (useBlake_) blake_.Update(data, size);
    if (writer_ && !writer_->Write(data, size)) {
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
  uint64_t written() const { return written_; }

 private:
  EntryWriter* writer_;
  bool useBlake_;
  const Callback* cb_;
  uint64_t limit_;
  uint32_t crc_ = 0;
  Blake2sp blake_;
  uint64_t written_ = 0;
  bool writeFailed_ = false, cancelled_ = false;
  std::vector<uint8_t>* memory_ = nullptr;
};

// The entry's modification time, when it has one a file can carry.
std::optional<FileTime> TimeOf(const EntryInfo& e) {
  if (!e.hasMtime) return std::nullopt;
  if (e.mtimeIsLocal) return FileTimeFromDos(e.dosTime);
  return FileTimeFromUnixNanoseconds(e.mtimeNs);
}

EntryMeta MetaOf(const EntryInfo& e) {
  EntryMeta m;
  m.modified = TimeOf(e);
  if (e.unixHost) {
    m.unixMode = e.attributes & 0777;
  } else {
    m.readOnly = (e.attributes & 1) != 0;
  }
  return m;
}

// The result code of a failed write, as the RAR library gives it: a create error when the
// file could not be made (whatever the reason, a full disk too) or put in place, a write error
// when writing its data failed.
int CodeOf(WriteFailure f, bool creating) {
  if (creating) return kCreateError;
  return f == WriteFailure::kWrite || f == WriteFailure::kDiskFull ? kWriteError : kCreateError;
}

class PackedStream;

// Where a link entry of the current archive leads, by the rule every reader keeps: its
// target's name under the destination and, for a symbolic link, the text it holds. Nothing,
// with `why`, when it leads out.
std::optional<std::string> LinkInside(const std::string& name, Redirection kind,
                                      const std::string& to, std::string* text, std::string* why) {
  engines::EntryInfo link;
  link.name = name;
  link.link = kind == Redirection::HardLink || kind == Redirection::FileCopy ? LinkKind::kHard
                                                                             : LinkKind::kSymbolic;
  link.linkTarget = to;
  std::optional<std::string> own = SanitizeEntryName(name, why);
  if (!own) return std::nullopt;
  return LinkTargetInside(link, *own, why, text);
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
  EntryWriter writer{ReadOnlyFiles::kRefuse};
  WriteFailure writeFailure = WriteFailure::kNone;

  void Fail(const std::string& why) { *lastError = why; }
  // A message about the current entry.
  void FailEntry(const std::string& why) { Fail(PrintableName(cur.name) + ": " + why); }
  int WriteFailed(bool creating = false) {
    writeFailure = writer.failure();
    FailEntry(writer.reason());
    return CodeOf(writeFailure, creating);
  }

  // The steps of ProcessFile. A missing target means testing (or skipping in a solid
  // archive): the data are decoded and checked, nothing is written.
  int ResolveTarget(const std::string& destDir, const std::string& destName, fs::path* target);
  int MakeFolder(const std::optional<fs::path>& target);
  int MakeLink(const std::optional<fs::path>& target, const std::string& destDir);
  int CopyInto(const fs::path& source, const fs::path& target);
  int MakeSymlink(const fs::path& target, const std::string& to);
  int ExtractData(const std::optional<fs::path>& target, bool solidArchive);
  int CheckDecodable();
  int SetUpKeys(PackedStream& src, const Rar5Keys** k5);
  DecodeStatus Decode(PackedStream& src, OutputSink& sink);
  int CheckResult(int started, DecodeStatus st, const PackedStream& src, EntrySink& sink, int rest,
                  const Rar5Keys* k5);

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
  impl_->writer.SetReadOnlyFiles(readOnlyFiles_);
  impl_->writer.SetObserver(observer_);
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

bool Archive::SetReadOnlyFiles(ReadOnlyFiles policy) {
  readOnlyFiles_ = policy;
  impl_->writer.SetReadOnlyFiles(policy);
  return true;
}

void Archive::SetWriteObserver(WriteObserver* observer) {
  observer_ = observer;
  impl_->writer.SetObserver(observer);
}

WriteFailure Archive::LastWriteFailure() const {
  return impl_->writeFailure;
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
    // A DOS time is local time; the header gives it as seconds since 1970 (UTC).
    if (auto t = FileTimeFromDos(a.cur.dosTime)) {
      a.cur.hasMtime = true;
      a.cur.mtimeIsLocal = true;
      a.cur.mtimeNs = t->seconds * 1000000000;
    }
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
  h.mtimeNs = a.cur.mtimeNs;
  h.unixHost = a.cur.unixHost;
  h.unpackVersion = a.cur.unpackVersion;
  h.method = a.cur.method;
  h.dictionary = a.cur.dictionary;
  h.redirection = a.cur.redirection;
  if (a.cur.format == 3 && a.cur.unixHost && (a.cur.attributes & 0xf000) == 0xa000) {
    h.redirection = Redirection::UnixSymlink;  // its target is the entry's data
  }
  h.redirectionTarget = a.cur.redirectionTarget;
  h.redirectionToDirectory = a.cur.redirectionToDirectory;
  if (out) *out = h;
  return kOk;
}

int Archive::ProcessFile(int operation, const std::string& destDir, const std::string& destName) {
  Impl& a = *impl_;
  if (!a.open || !a.haveCur || a.processed) return kUnknownError;
  a.processed = true;
  a.writeFailure = WriteFailure::kNone;
  lastError_.clear();
  const EntryInfo& e = a.cur;
  bool solidArchive = a.container->isSolid || e.solid;
  bool hasData = !e.isDirectory && e.redirection == Redirection::None;
  if (a.mode == OpenMode::List || (operation == kSkip && (!solidArchive || !hasData))) {
    return a.SkipRest();
  }
  std::optional<fs::path> target;
  if (operation == kExtract) {
    target.emplace();
    int r = a.ResolveTarget(destDir, destName, &*target);
    if (r != kOk) return r;
  }
  if (e.isDirectory) return a.MakeFolder(target);
  if (e.redirection != Redirection::None) return a.MakeLink(target, destDir);
  return a.ExtractData(target, solidArchive);
}

int Archive::Impl::ResolveTarget(const std::string& destDir, const std::string& destName,
                                 fs::path* target) {
  if (!destName.empty()) {
    *target = PathFromUtf8(destName);
    return kOk;
  }
  std::string why;
  auto resolved = ResolveUnder(PathFromUtf8(destDir.empty() ? "." : destDir), cur.name, &why);
  if (!resolved) {
    FailEntry(why);
    SkipRest();
    return kCreateError;
  }
  *target = *resolved;
  return kOk;
}

int Archive::Impl::MakeFolder(const std::optional<fs::path>& target) {
  int r = SkipRest();
  if (!target) return r;
  if (!writer.MakeFolder(*target)) {
    writeFailure = WriteFailure::kFolder;
    FailEntry("cannot create the folder");
    return kCreateError;
  }
  if (auto t = TimeOf(cur)) SetModified(*target, *t);
  return r;
}

int Archive::Impl::MakeLink(const std::optional<fs::path>& target, const std::string& destDir) {
  int r = SkipRest();
  if (r != kOk || !target) return r;
  std::string why, text;
  std::optional<std::string> inside =
      LinkInside(cur.name, cur.redirection, cur.redirectionTarget, &text, &why);
  if (!inside) {
    FailEntry("link to " + PrintableName(cur.redirectionTarget) + ": " + why);
    return kCreateError;
  }
  if (cur.redirection == Redirection::HardLink || cur.redirection == Redirection::FileCopy) {
    // A copy of a file extracted before.
    std::error_code ec;
    auto source = ResolveUnder(PathFromUtf8(destDir.empty() ? "." : destDir), *inside, &why);
    if (!source || !fs::is_regular_file(fs::symlink_status(*source, ec))) {
      FailEntry("link target " + PrintableName(cur.redirectionTarget) + " is not in the folder");
      return kCreateError;
    }
    return CopyInto(*source, *target);
  }
  return MakeSymlink(*target, text);
}

int Archive::Impl::CopyInto(const fs::path& source, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    FailEntry("cannot read its link target");
    return kCreateError;
  }
  if (!writer.Begin(target)) return WriteFailed(true);
  std::vector<char> buf(0x10000);
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    size_t got = size_t(in.gcount());
    if (got > 0 && !writer.Write(buf.data(), got)) return WriteFailed();
  }
  if (in.bad()) {
    writer.Discard();
    FailEntry("cannot read its link target");
    return kCreateError;
  }
  if (!writer.Commit(MetaOf(cur))) return WriteFailed();
  return kOk;
}

int Archive::Impl::MakeSymlink(const fs::path& target, const std::string& to) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (IsLink(target)) {
    RemoveLink(target);
  } else {
    fs::remove(target, ec);
  }
  std::string why;
  if (!MakeSymbolicLink(target, to, cur.redirectionToDirectory, &why)) {
    FailEntry("cannot create the link (" + why + ")");
    return kCreateError;
  }
  return kOk;
}

// Whether this reader can decode the entry at all; skips it when not.
int Archive::Impl::CheckDecodable() {
  const EntryInfo& e = cur;
  int code = kOk;
  if (e.solid && !solidChainOk) {
    FailEntry("the solid data before it could not be decoded");
    code = kBadData;
  } else if (unsigned ver = e.unpackVersion; !(e.method == 0 || ver == 50 || ver == 70 ||
                                               ver == 29 || ver == 36 || ver == 20 || ver == 26)) {
    FailEntry("unsupported packing method (version " + std::to_string(ver) + ")");
    code = kUnknownFormat;
  } else if (e.crypt.kind != CryptInfo::None && e.format == 3 && ver < 29) {
    // Archivers before 2.9 used their own cipher, which this reader does not offer.
    FailEntry("encrypted with the cipher of RAR 2.x, which is not supported");
    code = kUnknownFormat;
  }
  if (code != kOk) {
    SkipRest();
    if (code != kBadData) solidChainOk = false;
  }
  return code;
}

int Archive::Impl::SetUpKeys(PackedStream& src, const Rar5Keys** k5) {
  if (cur.crypt.kind == CryptInfo::None) return kOk;
  int r;
  if (cur.crypt.kind == CryptInfo::Aes256Rar5) {
    r = Rar5KeysFor(cur.crypt, k5);
    if (r == kOk) {
      src.key = (*k5)->key;
      src.keyBytes = 32;
    }
  } else {
    const Rar3Keys* k3 = nullptr;
    r = Rar3KeysFor(cur.crypt, &k3);
    if (r == kOk) {
      src.key = k3->key;
      src.keyBytes = 16;
      src.iv3 = k3->iv;
    }
  }
  return r;
}

DecodeStatus Archive::Impl::Decode(PackedStream& src, OutputSink& sink) {
  const EntryInfo& e = cur;
  unsigned ver = e.unpackVersion;
  if (e.method == 0) return CopyStored(src, sink, e.unpackedSize, e.sizeKnown);
  if (ver == 50 || ver == 70) {
    Unpack5::Params p;
    p.dictionary = e.dictionary;
    p.extendedDistances = ver == 70;
    p.solid = e.solid;
    p.sizeKnown = e.sizeKnown;
    p.size = e.unpackedSize;
    return unpack5.Decode(src, sink, p);
  }
  if (!unpack3) unpack3 = std::make_unique<Unpack3>();
  Unpack3::Params p;
  p.version = ver;
  p.dictionary = e.dictionary;
  p.solid = e.solid;
  p.size = e.unpackedSize;
  return unpack3->Decode(src, sink, p);
}

// The code for a decoded entry: every failure of reading, decoding, size and checksums.
int Archive::Impl::CheckResult(int started, DecodeStatus st, const PackedStream& src,
                               EntrySink& sink, int rest, const Rar5Keys* k5) {
  const EntryInfo& e = cur;
  bool encrypted = e.crypt.kind != CryptInfo::None;
  int dataError = encrypted ? kBadPassword : kBadData;
  auto fail = [&](int code, const std::string& why) {
    FailEntry(why);
    return code;
  };
  if (started != kOk) return fail(started, "cannot read the packed data");
  if (src.error() != 0 && st != DecodeStatus::Ok) {
    return fail(src.error(), lastError->empty() ? "cannot read the packed data" : *lastError);
  }
  if (st != DecodeStatus::Ok && sink.cancelled()) return fail(kUnknownError, "cancelled");
  if (st != DecodeStatus::Ok && sink.writeFailed()) return WriteFailed();
  switch (st) {
    case DecodeStatus::Ok:
      break;
    case DecodeStatus::NoMemory:
      return fail(kNoMemory, "the dictionary of " + std::to_string(e.dictionary >> 20) +
                                 " MB is over the limit of " +
                                 std::to_string(LzWindow::kMaxSize >> 20) + " MB");
    case DecodeStatus::Aborted:
      return fail(dataError, "damaged data");
    case DecodeStatus::Unsupported:
      return fail(kUnknownFormat, "unsupported data");
    case DecodeStatus::BadData:
      return fail(dataError, encrypted ? "wrong password or damaged data" : "damaged data");
  }
  if (rest != kOk) return fail(rest, "cannot read the rest of the entry");
  // Whatever the decoder did, the file must have the size its header records.
  if (e.sizeKnown && sink.written() != e.unpackedSize) {
    return fail(dataError, "the data make " + std::to_string(sink.written()) +
                               " bytes where the header records " + std::to_string(e.unpackedSize));
  }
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
    return fail(dataError, encrypted ? "wrong password (checksum mismatch)" : "checksum mismatch");
  }
  return kOk;
}

int Archive::Impl::ExtractData(const std::optional<fs::path>& target, bool solidArchive) {
  const EntryInfo& e = cur;
  int r = CheckDecodable();
  if (r != kOk) return r;
  PackedStream src(this);
  const Rar5Keys* k5 = nullptr;
  r = SetUpKeys(src, &k5);
  if (r != kOk) {
    SkipRest();
    solidChainOk = false;
    return r;
  }
  // A RAR 3 symbolic link keeps its target as its data.
  bool isRar3Link = e.format == 3 && e.unixHost && (e.attributes & 0xf000) == 0xa000;
  bool writing = target && !isRar3Link;
  int refused = kOk;  // the file cannot be written (a read-only file in the way, ...)
  if (writing && !writer.Begin(*target)) {
    refused = WriteFailed(true);
    // In a solid archive the data are still decoded, so the entries after it stay readable.
    if (!solidArchive) {
      SkipRest();
      return refused;
    }
    writing = false;
  }
  uint64_t limit = e.sizeKnown ? e.unpackedSize : UINT64_MAX;
  EntrySink sink(writing ? &writer : nullptr, e.hasBlake2, &cb, limit);
  std::vector<uint8_t> linkTarget;
  if (isRar3Link) {
    // Its data go to the callback too: a caller that tests the entry learns the target so.
    sink = EntrySink(nullptr, false, &cb, std::min<uint64_t>(limit, 0x10000));
    sink.KeepInMemory(&linkTarget);
  }
  std::string refusal = *lastError;
  lastError->clear();
  int started = src.Start();
  DecodeStatus st = started == kOk ? Decode(src, sink) : DecodeStatus::BadData;
  int rest = SkipRest();
  r = CheckResult(started, st, src, sink, rest, k5);
  if (r != kOk) {
    writer.Discard();
    solidChainOk = false;
    if (r != kWriteError) writeFailure = WriteFailure::kNone;  // the data decided
    return r;
  }
  solidChainOk = true;
  if (refused != kOk) {
    Fail(refusal);
    return refused;
  }
  if (!target) return kOk;
  if (isRar3Link) {
    std::string to(linkTarget.begin(), linkTarget.end()), why, text;
    if (!LinkInside(e.name, Redirection::UnixSymlink, to, &text, &why)) {
      FailEntry("link to " + PrintableName(to) + ": " + why);
      return kCreateError;
    }
    return MakeSymlink(*target, text);
  }
  if (!writer.Commit(MetaOf(e))) return WriteFailed();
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
