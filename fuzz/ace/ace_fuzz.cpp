// Run: build/fuzz/fuzz/ace/ace_fuzz -max_total_time=60 [corpus-dir]
// Seeds: the sample archives (../shared/testdata/ace).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engines/ace/ace_library.h"
#include "engines/ace/entry_decoder.h"

using namespace qm::engines::ace;

namespace {

int Answer(CallbackRecord* r) {
  // Decline passwords; continue everything else, as an installation would.
  return r->code == kRequestPassword ? kAnswerCancel : kAnswerContinue;
}

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t Read(unsigned char* buf, size_t n) override {
    n = std::min(n, n_);
    std::memcpy(buf, p_, n);
    p_ += n;
    n_ -= n;
    return n;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

const std::string& InputPath() {
  static const std::string path = "/tmp/qm-ace-fuzz-" + std::to_string(getpid()) + ".ace";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  GlobalData g;
  g.info = g.error = g.request = g.state = Answer;
  BuiltinTest(&g, path, "");
  std::remove(path.c_str());

  // The decoder alone: the first byte picks the format version and the output size.
  if (size > 2) {
    MemorySource src(data + 2, size - 2);
    EntryDecoder dec;
    uint64_t outSize = (static_cast<uint64_t>(data[1]) << 10) + 1;
    dec.BeginEntry(&src, outSize, data[0] & 1 ? kMethodBlocked : kMethodLz77);
    unsigned char buf[4096];
    try {
      while (dec.Read(buf, sizeof(buf)) > 0) {
      }
    } catch (const FormatError&) {
    }
  }
  return 0;
}
