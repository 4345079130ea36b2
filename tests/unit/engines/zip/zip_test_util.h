// Helpers for the ZIP engine tests: temporary folders, the contents of the committed fixtures,
// and a small ZIP writer for archives the real archivers will not make (bad names, bad CRCs,
// ZIP64 layouts with huge offsets or many entries).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engines/common/safe_path.h"

namespace qm::engines::zip::test {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("qm_zip_test_" + std::to_string(rd()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string utf8() const { return PathToUtf8(path_); }
  std::string operator/(const std::string& rel) const {
    return PathToUtf8(path_ / PathFromUtf8(rel));
  }

 private:
  fs::path path_;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Every regular file under `root`, by relative UTF-8 name with "/" separators.
inline std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = PathToUtf8(fs::relative(e.path(), root));
    for (char& c : rel)
      if (c == '\\') c = '/';
    files[rel] = ReadAll(e.path());
  }
  return files;
}

inline std::string FixturePath(const std::string& name) {
  return std::string(QM_FIXTURES_DIR) + "/zip/" + name;
}

// The files packed into the fixtures by tests/fixtures/zip/make_fixtures.sh.
inline std::map<std::string, std::string> FixtureFiles() {
  std::string nums;
  for (int i = 1; i <= 3000; ++i) nums += std::to_string(i) + "\n";
  std::string noise;
  uint32_t x = 1;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>((x >> 16) & 0xFF));
  }
  return {{"nums.txt", nums},
          {"bin/noise.bin", noise},
          {"empty.txt", ""},
          {"docs/caf\xc3\xa9.txt", "caf\xc3\xa9\n"}};
}

// One entry for the writer below.
struct TestEntry {
  std::string name;  // raw bytes as stored
  std::string data;  // uncompressed data
  bool deflate = false;
  uint16_t flags = 0;         // general purpose flags (bit 3 adds a data descriptor)
  int method = -1;            // stored method number; -1: 0 or 8 from `deflate`
  bool badCrc = false;        // store a wrong CRC-32
  uint16_t madeBy = 20;       // version made by (host in the high byte: 0 DOS, 3 Unix)
  uint32_t attributes = 0;    // external attributes; 0: a file's or a folder's by its name
  uint64_t gapBefore = 0;     // unwritten bytes (a hole) before this entry's local header
  std::string extra = {};     // further extra fields, in both headers
  std::string password = {};  // bytes; encrypts with the traditional cipher when not empty
  // Already deflated data standing for `rawSize` bytes with CRC `rawCrc` (when not empty).
  std::string raw = {};
  uint64_t rawSize = 0;
  uint32_t rawCrc = 0;
  // Hostile layouts: a central record that points at the local header and data of the earlier
  // entry `sameAs` (nothing of its own is written), or at `offsetShift` bytes past its own
  // local header.
  int sameAs = -1;
  int64_t offsetShift = 0;
};

// A deflate stream of `megabytes` MB of zero bytes, made by repeating one block that was
// flushed so it stands alone; with its size and CRC-32.
// Bytes that do not compress, different for each seed.
inline std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

inline TestEntry ZeroEntry(const std::string& name, uint64_t megabytes) {
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string block(deflateBound(&z, zeros.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_FULL_FLUSH);
  block.resize(z.total_out);
  char last[16];
  z.next_out = reinterpret_cast<Bytef*>(last);
  z.avail_out = sizeof last;
  deflate(&z, Z_FINISH);  // an empty final block
  std::string end(last, z.total_out - block.size());
  deflateEnd(&z);
  uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), 1 << 20);
  TestEntry e{.name = name, .data = ""};
  e.raw.reserve(block.size() * megabytes + end.size());
  uLong crc = 0;
  for (uint64_t i = 0; i < megabytes; ++i) {
    e.raw += block;
    crc = crc32_combine(crc, blockCrc, 1 << 20);
  }
  e.raw += end;
  e.rawSize = megabytes << 20;
  e.rawCrc = static_cast<uint32_t>(crc);
  return e;
}

constexpr size_t kCentralNameOffset = 46;  // where the name starts in a central record

struct ZipLayout {
  std::vector<std::pair<uint64_t, std::string>> chunks;  // (offset, bytes)
  uint64_t size = 0;
};

namespace detail {
inline void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}
inline std::string Deflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
// The traditional PKWARE cipher, encrypting side: a 12-byte header ending in the CRC's high
// byte, then the data.
inline std::string TraditionalEncrypt(const std::string& password, uint32_t crc,
                                      const std::string& body) {
  const z_crc_t* table = get_crc_table();
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  auto update = [&](uint8_t p) {
    k0 = table[(k0 ^ p) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  };
  for (char c : password) update(static_cast<uint8_t>(c));
  std::string plain = "0123456789A";
  plain.push_back(static_cast<char>(crc >> 24));
  plain += body;
  std::string out;
  out.reserve(plain.size());
  for (char c : plain) {
    uint32_t t = (k2 | 2) & 0xFFFF;
    auto p = static_cast<uint8_t>(c);
    out.push_back(static_cast<char>(p ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8)));
    update(p);
  }
  return out;
}
}  // namespace detail

// Lays out an archive. With `zip64` every entry carries ZIP64 fields; more than 65,535
// entries or offsets beyond 4 GB switch it on by themselves.
inline ZipLayout LayoutZip(const std::vector<TestEntry>& entries, bool zip64 = false) {
  using namespace detail;
  ZipLayout out;
  std::string central;
  uint64_t pos = 0;
  bool anyBig = entries.size() > 0xFFFF;
  for (const auto& e : entries)
    if (e.rawSize > 0xFFFFFFFFull) anyBig = true;
  std::vector<std::string> records;  // each entry's central record
  for (const auto& e : entries) {
    if (e.sameAs >= 0) {
      // The earlier entry's record under this entry's name (of the same length).
      std::string rec = records.at(static_cast<size_t>(e.sameAs));
      rec.replace(kCentralNameOffset, e.name.size(), e.name);
      central += rec;
      records.push_back(rec);
      continue;
    }
    pos += e.gapBefore;
    if (pos > 0xFFFFFFFFull) anyBig = true;
    bool isRaw = !e.raw.empty();
    std::string body = isRaw ? e.raw : e.deflate ? Deflate(e.data) : e.data;
    uint64_t size = isRaw ? e.rawSize : e.data.size();
    uint32_t crc =
        isRaw ? e.rawCrc
              : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                            static_cast<uInt>(e.data.size())));
    if (!e.password.empty()) body = TraditionalEncrypt(e.password, crc, body);
    if (e.badCrc) crc ^= 0x1234;
    int method = e.method >= 0 ? e.method : (e.deflate || isRaw ? 8 : 0);
    bool z64 = zip64 || pos > 0xFFFFFFFFull || size > 0xFFFFFFFFull;
    bool dd = e.flags & 8;
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, z64 ? 45 : 20);
    uint16_t flags = e.flags | (e.password.empty() ? 0 : 1);
    Put16(local, flags);
    Put16(local, method);
    Put16(local, 0x6000);  // 12:00
    Put16(local, 0x5021);  // 2020-01-01
    Put32(local, dd ? 0 : crc);
    Put32(local, dd ? 0 : z64 ? 0xFFFFFFFF : static_cast<uint32_t>(body.size()));
    Put32(local, dd ? 0 : z64 ? 0xFFFFFFFF : static_cast<uint32_t>(size));
    Put16(local, e.name.size());
    Put16(local, (z64 ? 20 : 0) + e.extra.size());
    local += e.name;
    local += e.extra;
    if (z64) {
      Put16(local, 1);
      Put16(local, 16);
      Put64(local, dd ? 0 : size);
      Put64(local, dd ? 0 : body.size());
    }
    local += body;
    if (dd) {
      Put32(local, 0x08074b50);
      Put32(local, crc);
      if (z64) {
        Put64(local, body.size());
        Put64(local, size);
      } else {
        Put32(local, static_cast<uint32_t>(body.size()));
        Put32(local, static_cast<uint32_t>(size));
      }
    }
    size_t recordStart = central.size();
    Put32(central, 0x02014b50);
    Put16(central, e.madeBy);
    Put16(central, z64 ? 45 : 20);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, 0x6000);
    Put16(central, 0x5021);
    Put32(central, crc);
    Put32(central, z64 ? 0xFFFFFFFF : static_cast<uint32_t>(body.size()));
    Put32(central, z64 ? 0xFFFFFFFF : static_cast<uint32_t>(size));
    Put16(central, e.name.size());
    Put16(central, (z64 ? 28 : 0) + e.extra.size());
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    bool isDir = !e.name.empty() && e.name.back() == '/';
    Put32(central, e.attributes ? e.attributes : isDir ? 0x10 : 0x20);
    uint64_t recorded = pos + static_cast<uint64_t>(e.offsetShift);
    Put32(central, z64 ? 0xFFFFFFFF : static_cast<uint32_t>(recorded));
    central += e.name;
    central += e.extra;
    if (z64) {
      Put16(central, 1);
      Put16(central, 24);
      Put64(central, size);
      Put64(central, body.size());
      Put64(central, recorded);
    }
    records.push_back(central.substr(recordStart));
    out.chunks.emplace_back(pos, std::move(local));
    pos += out.chunks.back().second.size();
  }
  uint64_t cdOffset = pos;
  bool big = zip64 || anyBig || cdOffset > 0xFFFFFFFFull;
  std::string tail = central;
  if (big) {
    uint64_t recPos = cdOffset + central.size();
    Put32(tail, 0x06064b50);
    Put64(tail, 44);
    Put16(tail, 45);
    Put16(tail, 45);
    Put32(tail, 0);
    Put32(tail, 0);
    Put64(tail, entries.size());
    Put64(tail, entries.size());
    Put64(tail, central.size());
    Put64(tail, cdOffset);
    Put32(tail, 0x07064b50);
    Put32(tail, 0);
    Put64(tail, recPos);
    Put32(tail, 1);
  }
  Put32(tail, 0x06054b50);
  Put16(tail, 0);
  Put16(tail, 0);
  Put16(tail, big ? 0xFFFF : entries.size());
  Put16(tail, big ? 0xFFFF : entries.size());
  Put32(tail, static_cast<uint32_t>(central.size()));
  Put32(tail, big ? 0xFFFFFFFF : static_cast<uint32_t>(cdOffset));
  Put16(tail, 0);
  out.chunks.emplace_back(cdOffset, std::move(tail));
  out.size = cdOffset + out.chunks.back().second.size();
  return out;
}

// Writes the layout; holes stay unwritten (sparse where the file system allows).
inline void WriteZip(const fs::path& path, const ZipLayout& layout) {
  std::fstream f(path, std::ios::binary | std::ios::out | std::ios::trunc);
  for (const auto& [offset, bytes] : layout.chunks) {
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

inline void WriteZip(const fs::path& path, const std::vector<TestEntry>& entries,
                     bool zip64 = false) {
  WriteZip(path, LayoutZip(entries, zip64));
}

}  // namespace qm::engines::zip::test
