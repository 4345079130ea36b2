// Extraction speed of `qmtool extract` against `bsdtar xf` on the sample RAR archives both can
// read, in one run. Small archives are repeated until each measurement takes a while.
// Usage: bench_rar_extract QMTOOL TESTDATA_RAR_DIR [SECONDS_PER_SAMPLE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double TimeCommand(const std::string& cmd, int repeats) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    if (std::system(cmd.c_str()) != 0) return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s QMTOOL TESTDATA_RAR_DIR [SECONDS_PER_SAMPLE]\n", argv[0]);
    return 2;
  }
  std::string qmtool = argv[1];
  fs::path dir = argv[2];
  double budget = argc > 3 ? std::atof(argv[3]) : 1.0;
  // Archives the other tool reads correctly (see the samples' EXPECTED.md5).
  const std::vector<std::string> samples = {"rar.rar",
                                            "rar5_arm.rar",
                                            "rar5_blake2.rar",
                                            "rar5_compressed.rar",
                                            "rar5_multiple_files.rar",
                                            "rar5_multiple_files_solid.rar",
                                            "rar5_solid.rar",
                                            "rar5_stored.rar",
                                            "rar5_win32.rar",
                                            "rar_filter.rar",
                                            "rar_subblock.rar",
                                            "rar_unicode.rar",
                                            "rar_windows.rar",
                                            "testfile.rar3.rar",
                                            "testfile.rar5.rar"};
  fs::path out = fs::temp_directory_path() / "qm_bench_rar";
  std::printf("%-32s %7s %12s %12s %8s\n", "archive", "runs", "qmtool ms", "bsdtar ms", "ratio");
  double sumQ = 0, sumB = 0;
  for (const std::string& name : samples) {
    std::string archive = (dir / name).string();
    if (!fs::exists(archive)) continue;
    fs::remove_all(out);
    fs::create_directories(out);
    // Every run starts from an empty folder (both tools refuse or skip some existing files).
    std::string fresh =
        "rm -rf " + Quote(out.string()) + " && mkdir " + Quote(out.string()) + " && ";
    std::string q = fresh + Quote(qmtool) + " extract " + Quote(archive) + " " +
                    Quote(out.string()) + " >/dev/null 2>&1";
    std::string b =
        fresh + "bsdtar xf " + Quote(archive) + " -C " + Quote(out.string()) + " >/dev/null 2>&1";
    // Calibrate the repeat count on the slower of the two.
    double one = std::max(TimeCommand(q, 1), TimeCommand(b, 1));
    int repeats = one > 0 ? std::max(1, int(budget / one)) : 1;
    double tq = TimeCommand(q, repeats);
    double tb = TimeCommand(b, repeats);
    if (tq < 0 || tb < 0) {
      std::printf("%-32s failed\n", name.c_str());
      continue;
    }
    sumQ += tq;
    sumB += tb;
    std::printf("%-32s %7d %12.3f %12.3f %8.2f\n", name.c_str(), repeats, tq * 1000 / repeats,
                tb * 1000 / repeats, tq / tb);
  }
  fs::remove_all(out);
  if (sumB > 0)
    std::printf("%-32s %7s %12.1f %12.1f %8.2f\n", "total", "", sumQ * 1000, sumB * 1000,
                sumQ / sumB);
  return 0;
}
