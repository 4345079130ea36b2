// Figures of the package readers that the extraction script (run_bench.sh) prints beside its
// timings, each a ratio within one run:
//   decode  KIND SAMPLE...      decoding speed of the built-in RAR or ACE reader (a test pass:
//                               decoding and checksums, nothing written) against zlib's
//                               inflate of the same content, compressed at level 6
//   write   KIND LIST WORK      a large archive of the corpus's files (make_corpus.py's
//                               files.txt), stored by the formats' test writers: the time of
//                               extracting it against the time of decoding it alone, i.e. what
//                               writing the files adds on top
//   cancel  ZIP WORK            how long a parallel ZIP extraction takes to stop after Cancel
// Usage: extract_bench decode rar|ace FILE...
//        extract_bench write rar|ace FILES_TXT WORK_DIR   (leaves WORK_DIR/large.rar|ace)
//        extract_bench cancel ARCHIVE.zip WORK_DIR
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engines/readers.h"
#include "unit/engines/ace/ace_test_support.h"
#include "unit/engines/rar/rar_test_util.h"

namespace fs = std::filesystem;
using namespace qm::engines;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Counts what a reader reports; the user presses Cancel at `pressAt`.
class Counter : public ExtractionEvents {
 public:
  void Progress(uint64_t bytes) override { this->bytes += bytes; }
  bool CancelRequested() override { return Clock::now() >= pressAt; }
  uint64_t bytes = 0;
  Clock::time_point pressAt = Clock::time_point::max();
};

PackageReader& ReaderOf(const std::string& kind) {
  static PackageReaders readers = BuiltinReaders();
  if (kind == "rar") return *readers.rar;
  if (kind == "ace") return *readers.ace;
  return *readers.zip;
}

// Tests (no destination) or extracts the package; the bytes it reported, or -1 on a failure.
int64_t Run(const std::string& kind, const std::string& path, const fs::path& destination,
            Counter& events) {
  Result r;
  std::unique_ptr<Package> p = ReaderOf(kind).Open({.path = path}, r);
  if (!p) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.reason.c_str());
    return -1;
  }
  if (destination.empty()) {
    r = p->Test(events);
  } else {
    ExtractOptions options;
    options.destination = PathToUtf8(destination);
    r = p->Extract(options, events);
  }
  if (!r.ok() && r.failure != Failure::kCancelled) {
    std::fprintf(stderr, "%s: %s %s: %s\n", path.c_str(), FailureName(r.failure), r.entry.c_str(),
                 r.reason.c_str());
    return -1;
  }
  return static_cast<int64_t>(events.bytes);
}

// Runs `fn` (returning bytes produced) until a second has passed; MB/s.
double Rate(const std::function<uint64_t()>& fn) {
  uint64_t total = 0;
  const auto start = Clock::now();
  double secs = 0;
  do {
    total += fn();
    secs = Since(start);
  } while (secs < 1.0);
  return static_cast<double>(total) / secs / 1e6;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Decode(const std::string& kind, const std::vector<std::string>& files) {
  const fs::path scratch = fs::temp_directory_path() / "qm_extract_bench_decode";
  for (const std::string& file : files) {
    // The content, once, for zlib.
    fs::remove_all(scratch);
    Counter once;
    if (Run(kind, file, scratch, once) < 0) return 1;
    std::string content;
    std::vector<fs::path> names;
    for (auto& e : fs::recursive_directory_iterator(scratch))
      if (e.is_regular_file()) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    for (const fs::path& n : names) content += ReadFile(n);
    fs::remove_all(scratch);
    if (content.empty()) continue;

    const double decode = Rate([&] {
      Counter c;
      return static_cast<uint64_t>(std::max<int64_t>(0, Run(kind, file, {}, c)));
    });
    uLongf packedSize = compressBound(content.size());
    std::vector<Bytef> packed(packedSize);
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
              content.size(), 6);
    std::vector<Bytef> out(content.size());
    const double inflate = Rate([&] {
      uLongf n = out.size();
      uncompress(out.data(), &n, packed.data(), packedSize);
      return static_cast<uint64_t>(n);
    });
    std::printf("%-30s %6zu KB %7.1f MB/s  zlib %6.1f MB/s  %s / zlib: %.2f\n",
                fs::path(file).filename().string().c_str(), content.size() >> 10, decode, inflate,
                kind.c_str(), decode / inflate);
  }
  return 0;
}

// The corpus's files (the list of make_corpus.py: absolute paths), up to `limit` bytes.
std::vector<std::pair<std::string, std::string>> CorpusFiles(const fs::path& list, uint64_t limit) {
  std::vector<std::pair<std::string, std::string>> files;
  std::ifstream in(list);
  uint64_t total = 0;
  for (std::string line; total < limit && std::getline(in, line);) {
    if (line.empty()) continue;
    std::string data = ReadFile(line);
    total += data.size();
    files.emplace_back(line.substr(line.find_first_not_of('/')), std::move(data));
  }
  return files;
}

int Write(const std::string& kind, const fs::path& list, const fs::path& work) {
  const fs::path archive = work / ("large." + kind);
  if (!fs::exists(archive)) {
    auto files = CorpusFiles(list, 150u << 20);
    if (kind == "rar") {
      std::vector<rar::testing::Rar5Writer::Item> items;
      for (auto& [name, data] : files) items.emplace_back(name, std::move(data));
      rar::testing::Rar5Writer::Write(archive, items);
    } else {
      std::vector<ace::testing::StoredEntry> entries;
      for (auto& [name, data] : files) {
        std::string stored = name;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        entries.push_back({.name = stored, .data = std::move(data)});
      }
      ace::testing::WriteStoredAce(archive, entries);
    }
  }
  const fs::path out = work / "out";
  std::vector<double> test, extract;
  int64_t bytes = 0;
  // Turns, so a change in the machine's load touches both alike.
  for (int i = 0; i < 3; ++i) {
    Counter t;
    auto start = Clock::now();
    bytes = Run(kind, PathToUtf8(archive), {}, t);
    if (bytes < 0) return 1;
    test.push_back(Since(start));
    fs::remove_all(out);
    Counter x;
    start = Clock::now();
    if (Run(kind, PathToUtf8(archive), out, x) < 0) return 1;
    extract.push_back(Since(start));
  }
  fs::remove_all(out);
  const double t = Median(test), x = Median(extract);
  std::printf(
      "%s stored, %lld MB: decode only %.2f s, decode and write %.2f s, "
      "extract / decode: %.2f\n",
      kind.c_str(), static_cast<long long>(bytes >> 20), t, x, x / t);
  return 0;
}

int Cancel(const std::string& zip, const fs::path& work) {
  const fs::path out = work / "cancel";
  // One whole extraction, to press Cancel at points through it.
  fs::remove_all(out);
  Counter whole;
  auto start = Clock::now();
  if (Run("zip", zip, out, whole) < 0) return 1;
  const double seconds = Since(start);
  std::vector<double> latencies;
  for (int i = 1; i <= 5; ++i) {
    fs::remove_all(out);
    Counter c;
    start = Clock::now();
    c.pressAt = start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds * i / 6));
    if (Run("zip", zip, out, c) < 0) return 1;
    latencies.push_back(std::max(0.0, Since(c.pressAt) * 1000));
  }
  fs::remove_all(out);
  const double median = Median(latencies);
  std::printf("zip cancel: %.1f ms median of 5 (most %.1f ms); against the 100 ms goal: %.2f\n",
              median, *std::max_element(latencies.begin(), latencies.end()), median / 100);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "decode")
    return Decode(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() == 4 && args[0] == "write") return Write(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "cancel") return Cancel(args[1], args[2]);
  std::fprintf(stderr,
               "usage: extract_bench decode rar|ace FILE...\n"
               "       extract_bench write rar|ace FILES_TXT WORK_DIR\n"
               "       extract_bench cancel ARCHIVE.zip WORK_DIR\n");
  return 2;
}
