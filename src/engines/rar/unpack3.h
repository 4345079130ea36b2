// Decoders of the RAR 2.x and 3.x/4.x packing formats: LZ with prefix codes (unpack version
// 20 with its audio mode, version 29 with PPMd blocks and the standard filters).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engines/rar/bit_input.h"
#include "engines/rar/decoder.h"
#include "engines/rar/huffman.h"
#include "engines/rar/lz_window.h"

namespace qm::engines::rar {

class Ppmd7;

class Unpack3 {
 public:
  Unpack3();
  ~Unpack3();
  struct Params {
    unsigned version = 29;  // 20, 26, 29 or 36
    uint64_t dictionary = 0;
    bool solid = false;
    uint64_t size = 0;
  };
  DecodeStatus Decode(ByteSource& src, OutputSink& out, const Params& params);

 private:
  DecodeStatus Decode29();
  DecodeStatus Decode20();
  bool ReadTables29();
  bool ReadTables20();
  bool ReadFilterCode();
  bool ReadFilterFromPpm();
  bool AddFilter(uint8_t first, const uint8_t* code, uint32_t length);
  bool InitPpm();
  bool Flush(uint64_t limit);
  uint8_t DecodeAudio(int delta);

  BitInput in_;
  LzWindow window_;
  OutputSink* out_ = nullptr;
  uint64_t fileStart_ = 0;
  uint64_t fileEnd_ = 0;
  bool started_ = false;
  unsigned lastVersion_ = 0;

  // LZ state (both versions).
  HuffmanTable main_, dist_, lowDist_, rep_;
  uint8_t oldTable_[1028] = {};
  bool tablesRead_ = false;
  uint64_t oldDist_[4] = {};
  unsigned oldDistPtr_ = 0;
  uint32_t lastLength_ = 0;
  uint64_t lastDist_ = 0;
  uint32_t prevLowDist_ = 0;
  uint32_t lowDistRepeat_ = 0;
  bool fileDone_ = false;

  // PPMd blocks.
  std::unique_ptr<Ppmd7> ppm_;
  bool ppmBlock_ = false;
  int ppmEscape_ = 2;

  // Filters.
  struct FilterProgram {
    int type = -1;  // standard filter kind, -1 unknown
    uint32_t lastLength = 0;
    uint32_t execCount = 0;
  };
  struct PendingFilter {
    int type;
    uint64_t start;
    uint32_t length;
    uint32_t regs[7];
  };
  std::vector<FilterProgram> programs_;
  std::vector<PendingFilter> pending_;
  size_t lastProgram_ = 0;
  std::vector<uint8_t> filterMem_;

  // Version 2.0 audio mode.
  struct AudioState {
    int k[5];
    int d[4];
    int lastDelta;
    unsigned dif[11];
    unsigned byteCount;
    int lastChar;
  };
  bool audio_ = false;
  unsigned channels_ = 1;
  unsigned curChannel_ = 0;
  int channelDelta_ = 0;
  AudioState audioState_[4] = {};
  HuffmanTable audioTables_[4];
};

}  // namespace qm::engines::rar
