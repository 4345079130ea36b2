// Times catalogue loading and .dat decryption against the plain cost of reading the same bytes
// line by line. Each figure is the best of several runs, in CPU time.
//
//   bench_catalogue [ENTRIES]            the mixed catalogue of 100,000 entries, a catalogue of
//                                        ENTRIES programs and one of ENTRIES nested categories
//                                        (default 1,000,000), and a 10 MB .dat file
//   bench_catalogue --write SHAPE N FILE writes a catalogue (SHAPE: mixed, programs, nested) for
//                                        measuring a whole qmtool run (dump_scale.sh)
//   bench_catalogue --split FILE         seconds to read FILE and split it into lines
//   bench_catalogue --load FILE          loads FILE (held in memory) beside its line split
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "catalogue/cipher.h"
#include "catalogue/line_reader.h"
#include "catalogue/loader.h"

using namespace qm::catalogue;

namespace {

// The process's CPU time (user and system, page faults included): on a machine shared with
// other work it varies far less than the wall clock.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double BestSeconds(int runs, const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t0 = CpuSeconds();
    f();
    const double s = CpuSeconds() - t0;
    if (s < best) best = s;
  }
  return best;
}

// Categories of 100 entries, programs with a description block and a screenshot list.
std::string MakeMixed(int entries) {
  std::string s = "<TITLE>Benchmark disc</TITLE>\r\n";
  for (int i = 0; i < entries; ++i) {
    if (i % 100 == 0) {
      if (i) s += "</CATEGORY>\r\n";
      s += "<CATEGORY>\r\n<NAME>Category " + std::to_string(i / 100) + "</NAME>\r\n";
      continue;
    }
    s += "<PROGRAM>\r\n<NAME>Program " + std::to_string(i) + "</NAME>\r\n";
    s += "<PGMNAME>setups/p" + std::to_string(i) + ".zip</PGMNAME>\r\n<SIZE>" +
         std::to_string(100 + i % 5000) + "</SIZE>\r\n<CDNO>1</CDNO>\r\n";
    s += "<DESCR>A program &amp; its <b>description</b>,\r\nover two lines.</DESCR>\r\n";
    s += "<SCREENSHOTS>\r\n<FILENAME>shots/a" + std::to_string(i) + ".jpg</FILENAME>\r\n";
    s += "</SCREENSHOTS>\r\n</PROGRAM>\r\n";
  }
  return s + "</CATEGORY>\r\n";
}

// Programs at the root, about 100 bytes each.
std::string MakePrograms(int entries) {
  std::string s;
  s.reserve(static_cast<size_t>(entries) * 104);
  for (int i = 0; i < entries; ++i) {
    std::string n = std::to_string(1000000 + i);
    s += "<PROGRAM>\r\n<NAME>Program " + n + "</NAME>\r\n<PGMNAME>p" + n +
         ".zip</PGMNAME>\r\n<SIZE>" + std::to_string(100 + i % 9000) + "</SIZE>\r\n</PROGRAM>\r\n";
  }
  return s;
}

// Every category inside the one before, all closed at the end: about 40 bytes each.
std::string MakeNested(int entries) {
  std::string s;
  s.reserve(static_cast<size_t>(entries) * 42);
  for (int i = 0; i < entries; ++i)
    s += "<CATEGORY>\r\n<NAME>C" + std::to_string(1000000 + i) + "</NAME>\r\n";
  for (int i = 0; i < entries; ++i) s += "</CATEGORY>\r\n";
  return s;
}

std::string Make(const std::string& shape, int entries) {
  if (shape == "programs") return MakePrograms(entries);
  if (shape == "nested") return MakeNested(entries);
  return MakeMixed(entries);
}

size_t CountLines(RawLineSource& source) {
  size_t n = 0, bytes = 0;
  while (!source.AtEnd()) bytes += source.NextLine().size(), ++n;
  return n + bytes % 2;  // keep the work observable
}

// The plain line split the loader is measured against: every line of the text as a string of
// its own, without its line break.
size_t SplitLines(const std::string& text) {
  size_t n = 0, bytes = 0, pos = 0;
  while (pos < text.size()) {
    const char* start = text.data() + pos;
    const void* lf = std::memchr(start, '\n', text.size() - pos);
    size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : text.size() - pos;
    pos += len + 1;
    if (len > 0 && start[len - 1] == '\r') --len;
    std::string line(start, len);
    bytes += line.size(), ++n;
  }
  return n + bytes % 2;  // keep the work observable
}

volatile size_t sink = 0;

void CompareLoad(const char* title, const std::string& plain, int runs) {
  double lines = BestSeconds(runs, [&] { sink = sink + SplitLines(plain); });
  size_t nodes = 0;
  // The loader is handed its own copy of the text, made before the clock starts, as the line
  // split reads the text in place: the copy is neither's work.
  double load = 1e9;
  for (int i = 0; i < runs; ++i) {
    std::string text = plain;
    const double t0 = CpuSeconds();
    {
      Catalogue cat;
      PlainLineSource source(std::move(text));
      CatalogueReader reader(source);
      LoadCatalogue(reader, cat);
      nodes = cat.tree.Count();
      sink = sink + nodes;
    }
    load = std::min(load, CpuSeconds() - t0);
  }
  std::printf("%s: %zu nodes, %.1f MB\n", title, nodes, plain.size() / 1e6);
  std::printf("  split into lines      %8.1f ms\n", lines * 1e3);
  std::printf("  load (parse + tree)   %8.1f ms   %.2fx the line split\n", load * 1e3,
              load / lines);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
    if (!qm::WriteWholeFile(argv[4], Make(argv[2], std::atoi(argv[3])))) {
      std::fprintf(stderr, "cannot write %s\n", argv[4]);
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--split") == 0) {
    double split = BestSeconds(3, [&] {
      std::string data;
      qm::ReadWholeFile(argv[2], data);
      sink = sink + SplitLines(data);
    });
    std::printf("%.3f\n", split);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
    std::string data;
    if (!qm::ReadWholeFile(argv[2], data)) return 1;
    CompareLoad(argv[2], data, 3);
    return 0;
  }
  const int large = argc == 2 ? std::atoi(argv[1]) : 1000000;

  const std::string plain = MakeMixed(100000);
  CompareLoad("mixed catalogue of 100,000 entries", plain, 5);
  CompareLoad(("programs, " + std::to_string(large)).c_str(), MakePrograms(large), 3);
  CompareLoad(("nested categories, " + std::to_string(large)).c_str(), MakeNested(large), 3);

  std::string big;
  while (big.size() < 10u * 1000 * 1000) big += plain.substr(0, 10u * 1000 * 1000 - big.size());
  const std::string key = "a rather long password for the benchmark";
  const std::string stored = EncryptCatalogue(big, key);
  double split = BestSeconds(5, [&] { sink = sink + SplitLines(big); });
  double decrypt = BestSeconds(5, [&] {
    DecryptingLineSource source(stored, key);
    sink = sink + CountLines(source);
  });
  std::printf(".dat of 10 MB, %zu-byte password:\n", key.size());
  std::printf("  plain lines           %8.1f ms\n", split * 1e3);
  std::printf("  decrypted lines       %8.1f ms   %.2fx the plain read, %.0f MB/s\n", decrypt * 1e3,
              decrypt / split, 10.0 / decrypt);
  return 0;
}
