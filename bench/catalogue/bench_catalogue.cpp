// Times catalogue loading and .dat decryption against the plain cost of reading the same bytes
// line by line. Each figure is the best of several runs.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "catalogue/cipher.h"
#include "catalogue/line_reader.h"
#include "catalogue/loader.h"

using namespace qm::catalogue;

namespace {

double BestSeconds(int runs, const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

std::string MakeCatalogue(int entries) {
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

size_t CountLines(RawLineSource& source) {
  size_t n = 0, bytes = 0;
  while (!source.AtEnd()) bytes += source.NextLine().size(), ++n;
  return n + bytes % 2;  // keep the work observable
}

}  // namespace

int main() {
  const std::string plain = MakeCatalogue(100000);
  volatile size_t sink = 0;
  double lines = BestSeconds(5, [&] {
    PlainLineSource source(plain);
    sink = sink + CountLines(source);
  });
  double load = BestSeconds(5, [&] {
    Catalogue cat;
    PlainLineSource source(plain);
    CatalogueReader reader(source);
    LoadCatalogue(reader, cat);
    sink = sink + cat.tree.Count();
  });
  std::printf("catalogue of 100,000 entries (%.1f MB):\n", plain.size() / 1e6);
  std::printf("  split into lines      %8.1f ms\n", lines * 1e3);
  std::printf("  load (parse + tree)   %8.1f ms   %.2fx the line split\n", load * 1e3,
              load / lines);

  std::string big;
  while (big.size() < 10u * 1000 * 1000) big += plain.substr(0, 10u * 1000 * 1000 - big.size());
  const std::string key = "a rather long password for the benchmark";
  const std::string stored = EncryptCatalogue(big, key);
  double split = BestSeconds(5, [&] {
    PlainLineSource source(big);
    sink = sink + CountLines(source);
  });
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
