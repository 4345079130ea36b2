// Decoder for the LZ format of RAR 5 (and the larger-dictionary variant of RAR 7): blocks of
// prefix-coded literals, lengths and distances, with the delta, x86 and ARM filters.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/rar/bit_input.h"
#include "engines/rar/decoder.h"
#include "engines/rar/huffman.h"
#include "engines/rar/lz_window.h"

namespace qm::engines::rar {

class Unpack5 {
 public:
  struct Params {
    uint64_t dictionary = 0;         // bytes, as the file header states
    bool extendedDistances = false;  // the RAR 7 variant of the format
    bool solid = false;              // continues the state of the previous file
    bool sizeKnown = true;
    uint64_t size = 0;  // unpacked size of this file
  };

  // Decodes one file's packed stream into `out`.
  DecodeStatus Decode(ByteSource& src, OutputSink& out, const Params& params);

 private:
  struct Filter {
    uint64_t start;
    uint32_t length;
    uint8_t type;
    uint8_t channels;
  };

  bool ReadBlockHeader();
  bool ReadTables();
  bool ReadFilter();
  uint32_t SlotToLength(uint32_t slot);
  // Writes decoded data up to `limit`, applying the filters that are complete.
  bool Flush(uint64_t limit);

  BitInput in_;
  LzWindow window_;
  OutputSink* out_ = nullptr;
  HuffmanTable main_, dist_, lowDist_, rep_;
  uint8_t lengths_[306 + 80 + 16 + 44] = {};
  bool tablesRead_ = false;
  bool started_ = false;
  uint64_t oldDist_[4] = {};
  uint32_t lastLength_ = 0;
  uint32_t distCodes_ = 64;
  std::vector<Filter> filters_;
  size_t filterHead_ = 0;
  std::vector<uint8_t> filterBuf_;
  uint64_t fileStart_ = 0;
  // Current block.
  uint64_t blockEndBits_ = 0;
  bool lastBlock_ = false;
  bool blockHasTables_ = false;
};

}  // namespace qm::engines::rar
