// Run: build/fuzz/fuzz/ace/ace_fuzz -max_total_time=60 corpus/ fuzz/ace/seeds/ [samples]
// Seeds: the sample archives (../shared/testdata/ace) and fuzz/ace/seeds, whose files are
// decoder inputs (see below) for the 2.0 modes: delta, x86, the four sound layouts, pictures.
//
// Every input is read twice:
// - as an archive, through the whole extraction front (test pass), answering password
//   requests with "1234", the password of the encrypted samples;
// - as the data of one entry, fed to the decoder: byte 0 picks the method (bits 0-1: stored,
//   1.0 LZ77, 2.0), whether the data is encrypted under "1234" (bit 2) and the dictionary
//   size (bits 3-6: its bits less 10), bytes 1-2 give the entry's size (little-endian, plus
//   one), the rest is the packed data.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "engines/ace/ace_crypt.h"
#include "engines/ace/ace_library.h"
#include "engines/ace/entry_decoder.h"

using namespace qm::engines::ace;

namespace {

const char kPassword[] = "1234";

int Answer(CallbackRecord* r) {
  if (r->code == kRequestPassword) {
    r->globalData->decryptPassword = kPassword;
  }
  return kAnswerContinue;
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

  if (size > 3) {
    const uint8_t method = std::min<uint8_t>(data[0] & 3, kMethodBlocked);
    const uint64_t outSize = (static_cast<uint64_t>(data[1]) | data[2] << 8) + 1;
    MemorySource raw(data + 3, size - 3);
    std::optional<DecryptingSource> decrypted;
    ByteSource* source = &raw;
    if (data[0] & 4) source = &decrypted.emplace(&raw, DeriveAceKey(kPassword));
    EntryDecoder dec;
    unsigned char buf[4096];
    try {
      dec.BeginEntry(source, outSize, method, ((data[0] >> 3) & 15) + 10);
      while (dec.Read(buf, sizeof(buf)) > 0) {
      }
    } catch (const FormatError&) {
    }
  }
  return 0;
}
