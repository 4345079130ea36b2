// Inflate alone, on every deflate entry of a ZIP archive, by three libraries in turns within
// one run: zlib (streaming, as the ZIP reader used it), libdeflate (the whole entry at once)
// and, when the machine has it, ISA-L's igzip (streaming). The compressed data are read into
// memory first, so only decoding is timed. Prints the time of each and the ratios to zlib.
//   inflate_bench ARCHIVE [ROUNDS]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engines/zip/zip_archive.h"

#ifdef QM_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::vector<uint8_t> packed;
  size_t size = 0;
  uint32_t crc = 0;
};

constexpr size_t kBlock = 512 * 1024;

bool Zlib(const Entry& e, std::vector<uint8_t>& out) {
  static z_stream z{};
  static bool ready = inflateInit2(&z, -MAX_WBITS) == Z_OK;
  if (!ready) return false;
  inflateReset(&z);
  z.next_in = const_cast<uint8_t*>(e.packed.data());
  z.avail_in = static_cast<uInt>(e.packed.size());
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    z.next_out = out.data();
    z.avail_out = kBlock;
    int r = inflate(&z, Z_NO_FLUSH);
    crc = crc32_z(crc, out.data(), kBlock - z.avail_out);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) return false;
  }
  return crc == e.crc;
}

bool Libdeflate(const Entry& e, std::vector<uint8_t>& whole) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (whole.size() < e.size) whole.resize(e.size);
  size_t got = 0;
  if (libdeflate_deflate_decompress(d, e.packed.data(), e.packed.size(), whole.data(), e.size,
                                    &got) != LIBDEFLATE_SUCCESS)
    return false;
  return got == e.size && libdeflate_crc32(0, whole.data(), got) == e.crc;
}

#ifdef QM_BENCH_ISAL
bool Isal(const Entry& e, std::vector<uint8_t>& out) {
  static inflate_state s;
  isal_inflate_init(&s);
  s.next_in = const_cast<uint8_t*>(e.packed.data());
  s.avail_in = static_cast<uint32_t>(e.packed.size());
  s.crc_flag = ISAL_DEFLATE;
  uLong crc = crc32(0, nullptr, 0);
  while (s.block_state != ISAL_BLOCK_FINISH) {
    s.next_out = out.data();
    s.avail_out = kBlock;
    if (isal_inflate(&s) != ISAL_DECOMP_OK) return false;
    size_t n = kBlock - s.avail_out;
    crc = crc32_z(crc, out.data(), n);
    if (n == 0 && s.avail_in == 0 && s.block_state != ISAL_BLOCK_FINISH) return false;
  }
  return crc == e.crc;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inflate_bench ARCHIVE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  qm::engines::zip::ZipArchive archive;
  std::string why;
  if (!archive.Open(argv[1], &why)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  std::vector<Entry> entries;
  uint64_t packed = 0, unpacked = 0;
  for (const auto& z : archive.entries()) {
    if (z.method != 8 || z.encrypted()) continue;
    Entry e;
    e.packed.resize(z.compressedSize);
    e.size = z.size;
    e.crc = z.crc;
    fseeko(f, static_cast<off_t>(z.dataOffset), SEEK_SET);
    if (std::fread(e.packed.data(), 1, e.packed.size(), f) != e.packed.size()) return 1;
    packed += z.compressedSize;
    unpacked += z.size;
    entries.push_back(std::move(e));
  }
  std::fclose(f);
  std::printf("%zu deflate entries, %llu MB packed, %llu MB unpacked\n", entries.size(),
              static_cast<unsigned long long>(packed >> 20),
              static_cast<unsigned long long>(unpacked >> 20));

  struct Contender {
    const char* name;
    bool (*run)(const Entry&, std::vector<uint8_t>&);
    std::vector<double> times;
  };
  std::vector<Contender> contenders = {{"zlib", Zlib, {}}, {"libdeflate", Libdeflate, {}}};
#ifdef QM_BENCH_ISAL
  contenders.push_back({"isa-l", Isal, {}});
#endif
  std::vector<uint8_t> buffer(kBlock);
  for (int round = 0; round < rounds; ++round) {
    for (Contender& c : contenders) {
      auto start = Clock::now();
      for (const Entry& e : entries) {
        if (!c.run(e, buffer)) {
          std::fprintf(stderr, "%s failed\n", c.name);
          return 1;
        }
      }
      c.times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      buffer.resize(kBlock);
      buffer.shrink_to_fit();
    }
  }
  double base = 0;
  for (Contender& c : contenders) {
    std::sort(c.times.begin(), c.times.end());
    double median = c.times[c.times.size() / 2];
    if (base == 0) base = median;
    std::printf("%-11s %.3f s  %.0f MB/s  %.2f x zlib\n", c.name, median,
                static_cast<double>(unpacked) / 1e6 / median, median / base);
  }
  return 0;
}
