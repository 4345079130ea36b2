// qmtool lint on a disc of 10,000 programs, each with its own ZIP package, against what it
// replaces: qmtool dump of the catalogue plus a test of every package, all in one process and
// in CPU time (best of three).
//
//   bench_lint WORKDIR [PROGRAMS]   makes the disc in WORKDIR/disc the first time
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "catalogue/dump.h"
#include "catalogue/startup.h"
#include "tools/qmtool/archive_commands.h"
#include "tools/qmtool/lint.h"

namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Calls f three times and keeps the fastest CPU time; best starts at 1e9 seconds, so the first run
// always replaces it.
double BestSeconds(const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// Writes the low 16 bits little-endian, low byte first: for example, 0x5021 goes out as the bytes
// 0x21 then 0x50.
void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// The low half is written first, so the full 32-bit value also lands in little-endian order, as
// ZIP records need.
void Put32(std::string& s, unsigned long v) {
  Put16(s, static_cast<unsigned>(v & 0xFFFF));
  Put16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

// A ZIP of deflated files.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out, central;
  for (const auto& [name, data] : files) {
    // The buffer is sized from compressBound plus a margin, so one deflate call with Z_FINISH can
    // emit the whole stream; the buffer is then cut to total_out.
    std::string packed(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    z_stream z{};
    // A negative window size makes zlib write raw deflate data with no zlib header or trailer,
    // which is the form ZIP method 8 stores.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    const unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // The local header's offset is taken before that header is appended, because the central
    // record must point at its start.
    const unsigned long offset = out.size();
    // Builds either the local header or the central record from the same fields (version 20, no
    // flags, method 8, fixed time and date, CRC, both sizes, name length). The central form adds
    // the version-made-by field and the comment, disk, attribute and offset fields.
    auto header = [&](std::string& s, bool local) {
      Put32(s, local ? 0x04034b50 : 0x02014b50);
      if (!local) Put16(s, 20);
      Put16(s, 20);
      Put16(s, 0);
      Put16(s, 8);
      Put16(s, 0x6000);
      Put16(s, 0x5021);
      Put32(s, crc);
      Put32(s, packed.size());
      Put32(s, data.size());
      Put16(s, static_cast<unsigned>(name.size()));
      Put16(s, 0);
      if (!local) {
        Put16(s, 0);
        Put16(s, 0);
        Put16(s, 0);
        Put32(s, 0x20);
        Put32(s, offset);
      }
      s += name;
    };
    // Local header and packed data go into out at once, while central records gather separately so
    // the directory can follow all file data.
    header(out, true);
    out += packed;
    header(central, false);
  }
  // The central directory starts where the last file's data ended; the end record below stores
  // this offset.
  const unsigned long cd = out.size();
  out += central;
  // End-of-central-directory record: both disk numbers are 0, the entry count is given twice (this
  // disk and total), then the directory's size and offset, and an empty comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(files.size()));
  Put16(out, static_cast<unsigned>(files.size()));
  Put32(out, central.size());
  Put32(out, cd);
  Put16(out, 0);
  return out;
}

// The disc: programs in categories of 100, each with a package of three files (74 KB
// unpacked), a description, a screenshot and a More file shared by its category.
void MakeDisc(const fs::path& disc, int programs) {
  fs::create_directories(disc / "Data");
  fs::create_directories(disc / "More");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the read-me\r\n";
  std::string catalogue = "<TITLE>Lint benchmark</TITLE>\r\n";
  for (int i = 0; i < programs; ++i) {
    const std::string n = std::to_string(i);
    // Every hundredth program also opens a new category and writes that category's screenshot and
    // More file. The program itself is still written below.
    if (i % 100 == 0) {
      if (i) catalogue += "</CATEGORY>\r\n";
      const std::string c = std::to_string(i / 100);
      catalogue += "<CATEGORY>\r\n<NAME>Category " + c + "</NAME>\r\n";
      qm::WriteWholeFile(qm::PathUtf8(disc / "More" / ("shot" + c + ".png")), "png");
      qm::WriteWholeFile(qm::PathUtf8(disc / "More" / ("about" + c + ".txt")), "about");
    }
    const std::string c = std::to_string(i / 100);
    std::string data(24 * 1024, '\0');
    // The letter pattern shifts with i, so each package's data.bin, and therefore its ZIP, differs
    // from the others.
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    const std::string zip = MakeZip({{"p" + n + "/readme.txt", text},
                                     {"p" + n + "/data.bin", data},
                                     {"p" + n + "/setup.ini", "[setup]\r\nname=" + n + "\r\n"}});
    qm::WriteWholeFile(qm::PathUtf8(disc / "Data" / ("p" + n + ".zip")), zip);
    catalogue += "<PROGRAM>\r\n<NAME>Program " + n + "</NAME>\r\n<PGMNAME>p" + n +
                 ".zip</PGMNAME>\r\n<SIZE>74</SIZE>\r\n<INSTALLPATH>{pf}\\Program " + n +
                 "</INSTALLPATH>\r\n<MORE>about" + c + ".txt</MORE>\r\n<DESCR>Program " + n +
                 " &amp; its <b>description</b>.</DESCR>\r\n<SCREENSHOTS>\r\n<FILENAME>shot" + c +
                 ".png</FILENAME>\r\n</SCREENSHOTS>\r\n</PROGRAM>\r\n";
  }
  catalogue += "</CATEGORY>\r\n";
  // install.xml is written after every package exists, so main only skips building a disc whose
  // catalogue was finished.
  qm::WriteWholeFile(qm::PathUtf8(disc / "install.xml"), catalogue);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_lint WORKDIR [PROGRAMS]\n");
    return 2;
  }
  const int programs = argc > 2 ? std::atoi(argv[2]) : 10000;
  // The program count is part of the directory name, so discs of different sizes never reuse one
  // another's files.
  const fs::path disc = fs::path(argv[1]) / ("disc-" + std::to_string(programs));
  if (!fs::exists(disc / "install.xml")) MakeDisc(disc, programs);
  const std::string catalogue = qm::PathUtf8(disc / "install.xml");

  size_t findings = 0;
  const double lint = BestSeconds(
      [&] { findings = qm::tool::LintCatalogue(catalogue, std::nullopt).findings.size(); });
  // The JSON is written to /dev/null so the dump pays for producing and writing its output without
  // filling the terminal.
  std::FILE* null = std::fopen("/dev/null", "wb");
  const double dump = BestSeconds([&] {
    qm::catalogue::Catalogue cat;
    qm::catalogue::LoadCatalogueFile(catalogue, "install.xml", cat, {});
    qm::catalogue::WriteCatalogueJson(
        cat, [null](std::string_view s) { std::fwrite(s.data(), 1, s.size(), null); });
  });
  std::fclose(null);
  int failed = 0;
  const double tests = BestSeconds([&] {
    // The counter is reset on each of the three runs so the printed number describes a single pass
    // over every package.
    failed = 0;
    for (int i = 0; i < programs; ++i) {
      const std::string package = qm::PathUtf8(disc / "Data" / ("p" + std::to_string(i) + ".zip"));
      failed +=
          !qm::tool::TestPackage(package, qm::engines::PackageKind::kZip, std::nullopt, nullptr)
               .ok();
    }
  });
  std::printf("disc of %d programs with ZIP packages (%zu findings, %d failed tests):\n", programs,
              findings, failed);
  std::printf("  dump                   %8.1f ms\n", dump * 1e3);
  std::printf("  package tests          %8.1f ms\n", tests * 1e3);
  // A ratio below 1 means lint costs less CPU time than the dump and the package tests it replaces
  // taken together.
  std::printf("  lint                   %8.1f ms   %.2fx dump + tests\n", lint * 1e3,
              lint / (dump + tests));
  return 0;
}
