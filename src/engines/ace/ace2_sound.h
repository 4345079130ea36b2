// The 2.0 sound modes. Samples of one to three interleaved byte channels (8-bit mono, 16-bit
// samples as two byte channels, 32-bit frames as three) are each predicted from the channel's
// own history by an adaptive linear predictor; the stream holds the prediction errors, coded
// with three Huffman tables per channel and runs of zero errors.
#pragma once

#include <cstdint>

#include "engines/ace/bit_reader.h"

namespace qm::engines::ace {

class SoundDecoder {
 public:
  // Modes 3 (8 bit), 4 (16 bit), 5 and 6 (the two 32-bit layouts).
  static constexpr uint32_t kFirstMode = 3;
  static constexpr uint32_t kLastMode = 6;
  static constexpr int kSwitch = -1;

  // Starts `mode` afresh: predictors, adaptation and code tables are forgotten.
  void Reset(uint32_t mode);

  // The byte at `index` (counted from the mode switch that began the span), or kSwitch when the
  // stream switches modes there; the switch's own fields are left for the caller to read.
  int Next(BitReader& bits, uint64_t index);

 private:
  static constexpr int kChannels = 3;
  static constexpr int kTablesPerChannel = 3;

  struct Channel {
    // Error coding: state 0 reads an error or the start of a zero run, state 2 counts the run
    // down, state 1 reads the error that follows a run.
    int state = 0;
    int code = 0;
    int adaptCount = 0;
    int adaptTable = 0;
    // Prediction.
    int lastByte = 0;
    int lastDelta = 0;
    uint32_t count = 0;
    int history[4] = {0, 0, 0, 0};  // last delta and its successive differences
    int weight[4] = {0, 0, 0, 0};
    uint32_t trial[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // error sums of the weight variations
    int errorScore[2] = {0, 0};                       // predictor error vs. repeating the last byte
    int errorScoreMark[2] = {0, 0};
  };

  int ReadSymbol(BitReader& bits, int table);
  int NextError(BitReader& bits, Channel& c, int channel);
  static int Predicted(const Channel& c);
  void Adapt(Channel& c, int sample);

  uint32_t layout_ = 0;  // mode - kFirstMode
  Channel channels_[kChannels];
  HuffmanTable tables_[kChannels * kTablesPerChannel];
  uint32_t blockLeft_ = 0;
};

}  // namespace qm::engines::ace
