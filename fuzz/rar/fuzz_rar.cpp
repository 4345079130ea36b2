// libFuzzer target: the input is taken as an archive, listed, then every entry is tested
// (decoded and verified without writing), as a hostile archive would be at installation.
//
// Every RAR header carries a checksum, so plain mutations rarely get past the header checks.
// The mutator here therefore recomputes the header checksums after most mutations, and in a
// third of them overwrites a field inside a header with an extreme value first, so the values
// reach the parsers behind the checks.
//   ./fuzz_rar_seeds seeds/
//   ./fuzz_rar -dict=../../../fuzz/rar/rar.dict corpus/ seeds/ ../shared/testdata/rar/
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engines/common/file_time.h"
#include "engines/common/safe_path.h"
#include "engines/rar/rar_archive.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Where a header lies: [start, end) holds the stored checksum and the header; the checksum
// covers [covered, end).
struct HeaderSpan {
  size_t start, covered, end;
  bool rar5;
};

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A RAR 5 variable-length number at p (at most `left` bytes); 0 bytes read when malformed.
size_t ReadVInt(const uint8_t* p, size_t left, uint64_t* v) {
  *v = 0;
  for (size_t i = 0; i < left && i < 10; ++i) {
    if (i < 9) *v |= uint64_t(p[i] & 0x7f) << (7 * i);
    if (!(p[i] & 0x80)) return i + 1;
  }
  return 0;
}

// The headers of the archive in `d`, as far as they can be followed.
std::vector<HeaderSpan> Headers(const uint8_t* d, size_t n) {
  std::vector<HeaderSpan> out;
  const uint8_t* sig = static_cast<const uint8_t*>(memmem(d, n, "Rar!\x1a\x07", 6));
  if (!sig) return out;
  size_t pos = size_t(sig - d) + 6;
  if (pos < n && d[pos] == 0x01) {  // RAR 5: "Rar!\x1a\x07\x01\x00"
    pos += 2;
    while (pos + 6 <= n && out.size() < 4096) {
      uint64_t size, type, flags, extra = 0, data = 0;
      size_t k = ReadVInt(d + pos + 4, std::min<size_t>(3, n - pos - 4), &size);
      if (k == 0 || size == 0 || size > n) break;
      size_t body = pos + 4 + k, end = body + size_t(size);
      if (end > n) break;
      out.push_back({pos, pos + 4, end, true});
      size_t p = body, left = end - body, m;
      if (!(m = ReadVInt(d + p, left, &type))) break;
      p += m, left -= m;
      if (!(m = ReadVInt(d + p, left, &flags))) break;
      p += m, left -= m;
      if ((flags & 1) && !(m = ReadVInt(d + p, left, &extra))) break;
      p += (flags & 1) ? m : 0, left -= (flags & 1) ? m : 0;
      if ((flags & 2) && !ReadVInt(d + p, left, &data)) break;
      if (data > n - end) break;
      pos = end + size_t(data);
    }
  } else if (pos < n && d[pos] == 0x00) {  // RAR 1.5 - 4.x
    ++pos;
    while (pos + 7 <= n && out.size() < 4096) {
      uint8_t type = d[pos + 2];
      uint32_t flags = Le(d + pos + 3, 2), size = Le(d + pos + 5, 2);
      if (size < 7 || pos + size > n) break;
      out.push_back({pos, pos + 2, pos + size, false});
      uint64_t add = 0;
      if ((type == 0x74 || type == 0x7a) && size >= 11) {
        add = Le(d + pos + 7, 4);
        if ((flags & 0x100) && size >= 36) add |= uint64_t(Le(d + pos + 32, 4)) << 32;
      } else if ((flags & 0x8000) && size >= 11) {
        add = Le(d + pos + 7, 4);
      }
      if (add > n - pos - size) break;
      pos += size + size_t(add);
    }
  }
  return out;
}

void FixChecksums(uint8_t* d, size_t n) {
  for (const HeaderSpan& h : Headers(d, n)) {
    uint32_t crc = uint32_t(crc32(0, d + h.covered, uInt(h.end - h.covered)));
    if (h.rar5) {
      for (int i = 0; i < 4; ++i) d[h.start + i] = uint8_t(crc >> (8 * i));
    } else {
      d[h.start] = uint8_t(crc), d[h.start + 1] = uint8_t(crc >> 8);
    }
  }
}

// Overwrites bytes inside one header (after its checksum and size) with an extreme value.
void OverwriteField(uint8_t* d, size_t n, std::minstd_rand& rng) {
  std::vector<HeaderSpan> headers = Headers(d, n);
  if (headers.empty()) return;
  const HeaderSpan& h = headers[rng() % headers.size()];
  size_t first = h.covered + (h.rar5 ? 1 : 0);
  if (first >= h.end) return;
  size_t at = first + rng() % (h.end - first);
  static const std::string kValues[] = {
      std::string(8, '\xff'),
      std::string(7, '\0') + '\x80',
      std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10),  // the largest number
      std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 10),  // 2^63 as a number
      std::string(4, '\xff'),
      std::string(4, '\0'),
      std::string("\x01", 1),
      std::string("\x7f", 1),
  };
  std::string v = kValues[rng() % std::size(kValues)];
  if (rng() % 4 == 0) {
    for (char& c : v) c = char(rng());
  }
  size_t len = std::min(v.size(), h.end - at);
  std::memcpy(d + at, v.data(), len);
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand rng(seed);
  if (rng() % 3 == 0) {
    OverwriteField(data, size, rng);
  } else {
    size = LLVMFuzzerMutate(data, size, maxSize);
  }
  // Now and then the checksums stay as they are, for the paths that reject them.
  if (rng() % 8 != 0) FixChecksums(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/qm_fuzz_rar_" + std::to_string(getpid()) + ".rar";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  using namespace qm::engines::rar;
  for (OpenMode mode : {OpenMode::List, OpenMode::Extract}) {
    Archive a;
    if (a.Open(path, mode) != kOk) break;
    a.SetCallback([](unsigned msg, intptr_t, intptr_t) { return msg == kProcessData ? 1 : -1; });
    Header h;
    for (int n = 0; n < 1000 && a.ReadHeader(&h) == kOk; ++n) {
      // What extraction does with the header's name and time.
      qm::engines::PrintableName(h.name);
      if (h.hasMtime) {
        qm::engines::ToFileSystemTime(qm::engines::FileTimeFromUnixNanoseconds(h.mtimeNs));
      }
      a.ProcessFile(mode == OpenMode::List ? kSkip : kTest);
    }
    a.Close();
  }
  return 0;
}
