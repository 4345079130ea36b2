// Helpers for the RAR reader tests: sample paths, scratch folders, MD5 of files, and a writer
// of small RAR 5 archives with stored entries for cases no sample covers.
#pragma once

#include <gcrypt.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engines/common/safe_path.h"
#include "engines/rar/crypto.h"
#include "engines/rar/entry.h"
#include "sample_folder.h"

namespace qm::engines::rar::testing {

inline std::string SamplePath(const std::string& name) {
  return qm::test::SampleFolderUtf8() + "/rar/" + name;
}

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("qm_rar_test_" + std::to_string(++counter) + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this) & 0xffffff));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string utf8() const { return PathToUtf8(path_); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string Md5Hex(const std::string& data) {
  EnsureGcrypt();
  unsigned char d[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, d, data.data(), data.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Minimal RAR 5 writer: stored files and folders.
class Rar5Writer {
 public:
  struct Item {
    Item(std::string n, std::string d = {}, bool dir = false, bool bad = false)
        : name(std::move(n)), data(std::move(d)), directory(dir), badCrc(bad) {}
    std::string name;
    std::string data;
    bool directory = false;
    bool badCrc = false;
    std::string symlinkTarget;           // a Unix symbolic link to this target
    bool hardLink = false;               // with symlinkTarget: a hard link instead
    bool fileCopy = false;               // with symlinkTarget: a copy of that entry instead
    uint64_t compression = 0;            // compression information field (0: stored)
    uint64_t declaredSize = UINT64_MAX;  // unpacked size to state, if not the data's
    bool noCrc = false;                  // no data checksum in the header
    bool unknownSize = false;            // the header flags the unpacked size as unknown
    std::optional<uint64_t> fileTime;    // a modification time record in Windows format
    std::string extraRecords;            // further records for the extra area, as stored
  };
  static std::string Build(const std::vector<Item>& items) {
    std::string out("Rar!\x1a\x07\x01\x00", 8);
    out += Block(1, 0, VInt(0), 0);
    for (const Item& it : items) {
      uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(it.data.data()), it.data.size());
      if (it.badCrc) crc ^= 1;
      bool withCrc = !it.directory && !it.noCrc;
      // Flags: folder, CRC present, size unknown.
      std::string body =
          VInt((it.directory ? 1 : 0) | (withCrc ? 4 : 0) | (it.unknownSize ? 8 : 0));
      body += VInt(it.declaredSize != UINT64_MAX ? it.declaredSize : it.data.size());
      body += VInt(it.directory ? 0x10 : 0x20);
      if (withCrc) body += U32(crc);
      body += VInt(it.compression);
      body += VInt(0);  // Windows
      body += VInt(it.name.size()) + it.name;
      std::string extra;
      if (!it.symlinkTarget.empty()) {
        std::string rec = VInt(5) +
                          VInt(it.fileCopy   ? 5
                               : it.hardLink ? 4
                                             : 1) +
                          VInt(0) + VInt(it.symlinkTarget.size()) + it.symlinkTarget;
        extra = VInt(rec.size()) + rec;
      }
      if (it.fileTime) {
        std::string rec = VInt(3) + VInt(2) + U32(uint32_t(*it.fileTime)) +
                          U32(uint32_t(*it.fileTime >> 32));  // modification time only
        extra += VInt(rec.size()) + rec;
      }
      extra += it.extraRecords;
      out += Block(2, 2, body, it.data.size(), extra);
      out += it.data;
    }
    out += Block(5, 0, VInt(0), 0);
    return out;
  }
  static void Write(const std::filesystem::path& p, const std::vector<Item>& items) {
    std::ofstream(p, std::ios::binary) << Build(items);
  }

  static std::string VInt(uint64_t v) {
    std::string s;
    do {
      uint8_t b = v & 0x7f;
      v >>= 7;
      if (v) b |= 0x80;
      s += char(b);
    } while (v);
    return s;
  }

 private:
  static std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
    return s;
  }
  static std::string Block(uint64_t type, uint64_t flags, const std::string& body,
                           uint64_t dataSize, const std::string& extra = {}) {
    if (!extra.empty()) flags |= 1;
    std::string h = VInt(type) + VInt(flags);
    if (flags & 1) h += VInt(extra.size());
    if (flags & 2) h += VInt(dataSize);
    h += body + extra;
    std::string sized = VInt(h.size()) + h;
    uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(sized.data()), sized.size());
    return U32(crc) + sized;
  }
};

}  // namespace qm::engines::rar::testing
