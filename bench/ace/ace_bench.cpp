// Measures how fast the built-in ACE reader decodes, in MB/s of output, next to zlib inflating
// the same output (compressed at level 9) in the same run:
// - whole sample archives (test pass: decoding, deciphering and checksums, no files written);
// - each 2.0 mode on its own: an x86 entry and the 16-bit sound entry of the samples, decoded
//   alone, and delta and picture data made here;
// - the cipher alone, which has no zlib counterpart.
// Run: build/release/bench/ace/ace_bench [sample-dir]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engines/ace/ace2_pic.h"
#include "engines/ace/ace_container.h"
#include "engines/ace/ace_crypt.h"
#include "engines/ace/ace_library.h"
#include "engines/ace/entry_decoder.h"
#include "engines/common/safe_path.h"
#include "unit/engines/ace/ace_stream_writer.h"

namespace fs = std::filesystem;
using namespace qm::engines;
using namespace qm::engines::ace;
using Bytes = std::vector<unsigned char>;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMinSeconds = 1.0;

// Runs `fn` (returning bytes produced) until kMinSeconds passed; returns MB/s.
double Rate(const std::function<uint64_t()>& fn) {
  uint64_t total = 0;
  auto start = Clock::now();
  double secs = 0;
  do {
    total += fn();
    secs = std::chrono::duration<double>(Clock::now() - start).count();
  } while (secs < kMinSeconds);
  return static_cast<double>(total) / secs / 1e6;
}

double ZlibRate(const Bytes& content) {
  uLongf packedLen = compressBound(content.size());
  Bytes packed(packedLen);
  compress2(packed.data(), &packedLen, content.data(), content.size(), 9);
  Bytes out(content.size());
  return Rate([&] {
    uLongf outLen = out.size();
    uncompress(out.data(), &outLen, packed.data(), packedLen);
    return static_cast<uint64_t>(outLen);
  });
}

void Row(const std::string& name, uint64_t bytes, double ace, double zlib) {
  if (zlib > 0) {
    std::printf("%-34s %12llu %10.1f %10.1f\n", name.c_str(),
                static_cast<unsigned long long>(bytes), ace, zlib);
  } else {
    std::printf("%-34s %12llu %10.1f %10s\n", name.c_str(), static_cast<unsigned long long>(bytes),
                ace, "-");
  }
}

struct Counter {
  uint64_t produced = 0;
};

int Count(CallbackRecord* r) {
  auto* c = static_cast<Counter*>(r->globalData->userData);
  if (r->code == kStateProgress && r->progress) c->produced = r->progress->totalProcessedSize;
  if (r->code == kRequestPassword) {
    r->globalData->decryptPassword = "1234";
  }
  return kAnswerContinue;
}

Bytes ExtractedContent(const std::string& archive) {
  fs::path dir = fs::temp_directory_path() / "qm-ace-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Counter counter;
  GlobalData g;
  g.state = g.info = g.error = g.request = Count;
  g.userData = &counter;
  auto lib = MakeBuiltinAceLibrary();
  lib->InitDll(&g);
  AceExtract(*lib, archive, PathToUtf8(dir), "", false);
  Bytes all;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(dir);
  return all;
}

void ArchiveRow(const fs::path& samples, const char* name) {
  fs::path p = samples / name;
  if (!fs::exists(p)) {
    std::printf("%-34s missing\n", name);
    return;
  }
  const std::string archive = PathToUtf8(p);
  Counter counter;
  GlobalData g;
  g.state = g.info = g.error = g.request = Count;
  g.userData = &counter;
  uint64_t bytes = 0;
  const double ace = Rate([&] {
    counter.produced = 0;
    BuiltinTest(&g, archive, "");
    bytes = counter.produced;
    return bytes;
  });
  Row(name, bytes, ace, ZlibRate(ExtractedContent(archive)));
}

// The packed data and header of the entry `entryName` of the single-volume archive `path`.
bool FindEntry(const fs::path& path, const std::string& entryName, EntryHeader& header,
               Bytes& packed) {
  Volume v(path);
  while (v.NextEntry(header)) {
    if (header.rawName != entryName) continue;
    packed.resize(header.packSize);
    size_t got = 0;
    while (got < packed.size()) {
      const size_t k = v.ReadData(packed.data() + got, packed.size() - got);
      if (k == 0) return false;
      got += k;
    }
    return true;
  }
  return false;
}

Bytes DecodeOnce(EntryDecoder& dec, const Bytes& packed, uint64_t size, uint8_t method,
                 int dictBits) {
  testing::BytesSource src(packed);
  dec.BeginEntry(&src, size, method, dictBits);
  Bytes out(size);
  size_t got = 0;
  while (got < size) {
    const size_t k = dec.Read(out.data() + got, std::min<size_t>(size - got, 1 << 16));
    if (k == 0) break;
    got += k;
  }
  out.resize(got);
  return out;
}

void EntryRow(const std::string& label, const Bytes& packed, uint64_t size, uint8_t method,
              int dictBits, uint32_t crc) {
  EntryDecoder dec;
  Bytes content;
  try {
    content = DecodeOnce(dec, packed, size, method, dictBits);
  } catch (const std::exception& e) {
    std::printf("%-34s failed: %s\n", label.c_str(), e.what());
    return;
  }
  if (crc != 0 && AceCrc32(kCrcStart, content.data(), content.size()) != crc) {
    std::printf("%-34s checksum mismatch\n", label.c_str());
    return;
  }
  const double ace = Rate([&] { return DecodeOnce(dec, packed, size, method, dictBits).size(); });
  Row(label, content.size(), ace, ZlibRate(content));
}

void SampleEntryRow(const fs::path& samples, const char* archive, const char* entry,
                    const std::string& label) {
  EntryHeader h;
  Bytes packed;
  if (!fs::exists(samples / archive) || !FindEntry(samples / archive, entry, h, packed)) {
    std::printf("%-34s missing\n", label.c_str());
    return;
  }
  EntryRow(label, packed, h.size, h.method, (h.params & 15) + 10, h.crc);
}

// Four delta spans of 128 KiB minus a little, over data with four interleaved byte lanes, all
// stored as literals.
void DeltaRow() {
  const uint32_t length = 131068;  // a whole number of lanes of four
  std::mt19937 rng(1);
  Bytes stored(length);
  for (auto& b : stored) b = static_cast<unsigned char>(rng() % 7);  // small differences
  testing::BitWriter bw;
  std::vector<testing::Lz> items = {testing::Mode(1, 4, length)};
  for (int span = 0; span < 4; ++span) {
    for (unsigned char c : stored) items.push_back(testing::Lit(c));
  }
  for (size_t at = 0; at < items.size(); at += 30000) {
    testing::WriteLzBlock(
        bw, std::vector<testing::Lz>(
                items.begin() + static_cast<long>(at),
                items.begin() + static_cast<long>(std::min(items.size(), at + 30000))));
  }
  EntryRow("delta, 4 lanes (made here)", bw.Bytes(), 4ull * length, kMethodBlocked, 20, 0);
}

// Lines of 1024 three-plane pixels from random codes, decoded by the picture decoder alone.
void PictureRow() {
  testing::BitWriter bw;
  bw.Put(3072, 12);  // width
  bw.Put(0, 1);
  bw.Put(3, 2);  // planes
  bw.Put(0, 1);
  std::mt19937 rng(2);
  for (int i = 0; i < (1 << 23); ++i) bw.Put(rng() & 1, 1);
  const Bytes data = bw.Bytes();
  Bytes content;
  auto run = [&](bool keep) {
    testing::BytesSource src(data);
    BitReader bits(&src);
    PicDecoder pic;
    pic.Begin(bits);
    uint64_t produced = 0;
    for (int line = 0; line < 200; ++line) {
      try {
        // A line that would end the mode is skipped: its bit only starts the next one.
        if (!pic.NextLine(bits)) continue;
      } catch (const FormatError&) {
        continue;  // a plane predictor these random bits cannot have
      }
      produced += pic.Width();
      if (keep) content.insert(content.end(), pic.Line(), pic.Line() + pic.Width());
    }
    return produced;
  };
  run(true);
  const double ace = Rate([&] { return run(false); });
  Row("picture, 3 planes (made here)", content.size(), ace, ZlibRate(content));
}

void CipherRow() {
  Bytes data(1 << 22);
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  const AceKey key = DeriveAceKey("1234");
  Bytes buf(1 << 16);
  const double ace = Rate([&] {
    testing::BytesSource src(data);
    DecryptingSource plain(&src, key);
    uint64_t n = 0;
    while (size_t k = plain.Read(buf.data(), buf.size())) n += k;
    return n;
  });
  Row("Blowfish deciphering", data.size(), ace, 0);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path samples = argc > 1 ? fs::path(argv[1]) : fs::path(QM_TESTDATA_DIR) / "ace";
  std::printf("%-34s %12s %10s %10s\n", "input", "output bytes", "ACE MB/s", "zlib MB/s");
  for (const char* name : {"v1/multivolume.ace", "v2/dir2.ace", "v2/multivol2.ace", "v1/ALCHT.ACE",
                           "v1/onefile.ace", "v2/passwd2.ace"}) {
    ArchiveRow(samples, name);
  }
  SampleEntryRow(samples, "v2/dir2.ace", "dir2\\lessecho", "x86 (lessecho, dir2.ace)");
  SampleEntryRow(samples, "v2/dir2.ace", "dir2\\notification.wav",
                 "sound 16-bit (notification.wav)");
  DeltaRow();
  PictureRow();
  CipherRow();
  return 0;
}
