// libFuzzer target: the input is taken as an archive, listed, then every entry is tested
// (decoded and verified without writing), as a hostile archive would be at installation.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engines/rar/rar_archive.h"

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
      a.ProcessFile(mode == OpenMode::List ? kSkip : kTest);
    }
    a.Close();
  }
  return 0;
}
