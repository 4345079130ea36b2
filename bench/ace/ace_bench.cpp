// Measures how fast the built-in ACE reader decodes the largest sample archives (test pass:
// decoding and checksums, no files written), in MB/s of output, and how fast zlib inflates
// the same content compressed at level 9, in the same run.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engines/ace/ace_library.h"
#include "engines/common/safe_path.h"

namespace fs = std::filesystem;
using namespace qm::engines;
using namespace qm::engines::ace;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMinSeconds = 1.0;

int CountOutput(CallbackRecord* r) {
  if (r->code == kStateProgress && r->progress) {
    *static_cast<uint64_t*>(r->globalData->userData) = r->progress->totalProcessedSize;
  }
  return r->code == kRequestPassword ? kAnswerCancel : kAnswerContinue;
}

// Runs `fn` (returning bytes produced) until kMinSeconds passed; returns MB/s.
template <typename Fn>
double Rate(Fn fn, uint64_t* bytesPerRun) {
  uint64_t total = 0;
  int runs = 0;
  auto start = Clock::now();
  double secs = 0;
  do {
    *bytesPerRun = fn();
    total += *bytesPerRun;
    ++runs;
    secs = std::chrono::duration<double>(Clock::now() - start).count();
  } while (secs < kMinSeconds);
  return static_cast<double>(total) / secs / 1e6;
}

std::vector<unsigned char> ExtractedContent(const std::string& archive) {
  fs::path dir = fs::temp_directory_path() / "qm-ace-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  GlobalData g;
  g.state = g.info = g.error = g.request = CountOutput;
  uint64_t ignored = 0;
  g.userData = &ignored;
  auto lib = MakeBuiltinAceLibrary();
  lib->InitDll(&g);
  AceExtract(*lib, archive, PathToUtf8(dir), "", false);
  std::vector<unsigned char> all;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(dir);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path samples = argc > 1 ? fs::path(argv[1]) : fs::path(QM_TESTDATA_DIR) / "ace";
  const char* names[] = {"v1/multivolume.ace", "v2/dir2.ace", "v1/ALCHT.ACE", "v1/onefile.ace"};
  std::printf("%-20s %12s %12s %12s\n", "archive", "output bytes", "ACE MB/s", "zlib MB/s");
  for (const char* name : names) {
    fs::path p = samples / name;
    if (!fs::exists(p)) {
      std::printf("%-20s missing\n", name);
      continue;
    }
    const std::string archive = PathToUtf8(p);
    uint64_t produced = 0;
    GlobalData g;
    g.state = g.info = g.error = g.request = CountOutput;
    g.userData = &produced;
    uint64_t aceBytes = 0;
    double ace = Rate(
        [&] {
          produced = 0;
          BuiltinTest(&g, archive, "");
          return produced;
        },
        &aceBytes);

    std::vector<unsigned char> content = ExtractedContent(archive);
    uLongf packedLen = compressBound(content.size());
    std::vector<unsigned char> packed(packedLen);
    compress2(packed.data(), &packedLen, content.data(), content.size(), 9);
    std::vector<unsigned char> out(content.size());
    uint64_t zBytes = 0;
    double z = Rate(
        [&] {
          uLongf outLen = out.size();
          uncompress(out.data(), &outLen, packed.data(), packedLen);
          return static_cast<uint64_t>(outLen);
        },
        &zBytes);
    std::printf("%-20s %12llu %12.1f %12.1f\n", name, static_cast<unsigned long long>(aceBytes),
                ace, z);
  }
  return 0;
}
