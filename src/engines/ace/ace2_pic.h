// The 2.0 picture mode. The data is a sequence of lines of `width` bytes in which `planes`
// byte planes interleave (one byte per plane and pixel). Every byte is predicted from its
// neighbours on the line and the line above, by the best of four predictors for the local
// context; the stream holds the prediction errors as Golomb-Rice codes whose parameter adapts
// per context. Planes after the first may be coded relative to the plane before.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/ace/bit_reader.h"

namespace qm::engines::ace {

class PicDecoder {
 public:
  // Reads the line geometry that follows the switch into the mode and starts afresh.
  // Throws FormatError for a geometry larger than kMaxLine.
  void Begin(BitReader& bits);

  // Decodes the next line; false when the stream switches modes instead (the switch's fields are
  // left for the caller to read).
  bool NextLine(BitReader& bits);
  // The line NextLine decoded.
  const unsigned char* Line() const { return above_.data(); }
  uint32_t Width() const { return width_; }

  static constexpr uint32_t kMaxLine = 1u << 22;

 private:
  static constexpr int kContexts = 365;

  struct Context {
    int used = 0;
    int64_t errorSum = 4;  // of the absolute errors, for the Golomb-Rice parameter
    int predictor = 0;
    int score[4] = {0, 0, 0, 0};
  };

  int Predict(int predictor) const;
  int DecodeByte(BitReader& bits, Context& ctx);

  uint32_t width_ = 0;
  uint32_t planes_ = 0;
  std::vector<unsigned char> line_;   // width + planes bytes; those past the width stay 0
  std::vector<unsigned char> above_;  // the line decoded last, laid out alike
  std::vector<Context> contexts_;     // first plane, then the others
  // The neighbourhood of the byte being decoded, all of its own plane: a above, b left (as
  // decoded, before the plane offset), c above left, d above right; x the last decoded byte.
  int a_ = 0, b_ = 0, c_ = 0, d_ = 0, x_ = 0;
};

}  // namespace qm::engines::ace
