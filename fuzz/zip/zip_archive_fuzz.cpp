// Feeds arbitrary bytes to the ZIP reader: the central directory parser and its layout checks,
// the name handling, the modification times and the decoding of every entry (with a password,
// so the decryption paths run too).
//   ./fuzz_zip_archive -dict=zip.dict -max_total_time=60 corpus/ seeds/ tests/fixtures/zip/
// fuzz_zip_seeds writes the seeds (made by the tests' ZIP writer).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engines/common/file_time.h"
#include "engines/common/safe_path.h"
#include "engines/zip/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qm_zip_fuzz_" + std::to_string(getpid()));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  qm::engines::zip::ZipArchive archive;
  if (archive.Open(path, nullptr)) {
    const std::vector<std::string> passwords{"secret"};
    size_t n = std::min<size_t>(archive.entries().size(), 64);
    for (size_t i = 0; i < n; ++i) {
      const auto& e = archive.entries()[i];
      qm::engines::SanitizeEntryName(e.name);
      qm::engines::PrintableName(e.name);
      if (auto t = qm::engines::zip::ModifiedTime(e)) qm::engines::ToFileSystemTime(*t);
      uint64_t total = 0;
      archive.Decode(i, passwords, [&](const uint8_t*, size_t len) {
        total += len;
        return total < (64u << 20);
      });
    }
  }
  return 0;
}
