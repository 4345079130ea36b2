#include "engines/ace/ace2_pic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "engines/ace/ace_error.h"

namespace qm::engines::ace {

namespace {

constexpr int kHalveAt = 128;                // a context's counts are halved after this many bytes
constexpr uint32_t kMaxQuotient = 1u << 16;  // far beyond any error a byte can have
constexpr int kMaxRiceBits = 32;

// Golomb-Rice code: `k` low bits, then the high part in unary (a 1 bit per unit, ended by a 0).
uint64_t ReadRice(BitReader& bits, int k) {
  uint64_t v = k ? bits.Get(k) : 0;
  uint32_t q = 0;
  while (bits.Get(1)) {
    if (++q > kMaxQuotient) throw FormatError("picture code out of range");
  }
  return v + (static_cast<uint64_t>(q) << k);
}

// Signed values are folded: 0, -1, 1, -2, ... are stored as 0, 1, 2, 3, ...
int64_t ReadSignedRice(BitReader& bits, int k) {
  const uint64_t v = ReadRice(bits, k);
  return (v & 1) ? -static_cast<int64_t>(v >> 1) - 1 : static_cast<int64_t>(v >> 1);
}

// A difference of two bytes (-255 to 255) in nine classes.
int Quantize(int diff) {
  if (diff <= -21) return -4;
  if (diff <= -7) return -3;
  if (diff <= -3) return -2;
  if (diff <= -1) return -1;
  if (diff == 0) return 0;
  if (diff < 3) return 1;
  if (diff < 7) return 2;
  if (diff < 21) return 3;
  return 4;
}

// Bits a byte difference would take folded as above, taken as a signed byte.
constexpr std::array<uint8_t, 256> MakeFoldedWidths() {
  std::array<uint8_t, 256> w{};
  for (int i = 0; i < 128; ++i) w[i] = static_cast<uint8_t>(std::bit_width(2u * i));
  for (int i = -128; i < 0; ++i) {
    w[i + 256] = static_cast<uint8_t>(std::bit_width(static_cast<unsigned>(-2 * i - 1)));
  }
  return w;
}
constexpr std::array<uint8_t, 256> kFoldedWidth = MakeFoldedWidths();

// What a plane coded relative to the plane before is offset by.
int PlaneOffset(int predictor, int previousPlane) {
  return predictor == 1 ? previousPlane - 128 : (previousPlane * 11 >> 4) - 128;
}

}  // namespace

void PicDecoder::Begin(BitReader& bits) {
  const uint64_t width = ReadRice(bits, 12);
  const uint64_t planes = ReadRice(bits, 2);
  if (width > kMaxLine || planes > kMaxLine) throw FormatError("picture line too long");
  width_ = static_cast<uint32_t>(width);
  planes_ = static_cast<uint32_t>(planes);
  line_.assign(width_ + planes_, 0);
  above_.assign(width_ + planes_, 0);
  contexts_.assign(2 * kContexts, Context{});
  a_ = b_ = c_ = d_ = x_ = 0;
}

int PicDecoder::Predict(int predictor) const {
  switch (predictor) {
    case 0:
      return a_;
    case 1:
      return b_;
    case 2:
      return (a_ + b_) >> 1;
    default:
      return (a_ + b_ - c_) & 0xFF;
  }
}

int PicDecoder::DecodeByte(BitReader& bits, Context& ctx) {
  ++ctx.used;
  const int64_t mean = ctx.errorSum / ctx.used;
  const int k = std::bit_width(static_cast<uint64_t>(mean));
  if (k > kMaxRiceBits) throw FormatError("picture code out of range");
  const int64_t error = ReadSignedRice(bits, k);
  const int x = static_cast<int>((Predict(ctx.predictor) + error) & 0xFF);

  // Score the four predictors on this byte; the best so far predicts the next one.
  int best = 0;
  bool halve = false;
  for (int i = 0; i < 4; ++i) {
    ctx.score[i] += kFoldedWidth[(x - Predict(i)) & 0xFF];
    if (i == 0 || ctx.score[i] < ctx.score[best]) best = i;
    if (ctx.score[i] > 0x7F) halve = true;
  }
  if (halve) {
    for (int& s : ctx.score) s >>= 1;
  }
  ctx.predictor = best;
  ctx.errorSum += error < 0 ? -error : error;
  if (ctx.used == kHalveAt) {
    ctx.used >>= 1;
    ctx.errorSum >>= 1;
  }
  return x;
}

bool PicDecoder::NextLine(BitReader& bits) {
  if (bits.Get(1) == 0) return false;
  std::fill(line_.begin(), line_.end(), 0);
  for (uint32_t plane = 0; plane < planes_; ++plane) {
    const int predictor = plane == 0 ? 0 : static_cast<int>(bits.Get(2));
    if (predictor == 3) throw FormatError("invalid picture plane predictor");
    Context* model = contexts_.data() + (plane == 0 ? 0 : kContexts);
    auto relative = [&](size_t at) {
      int v = above_[at];
      if (predictor != 0) v = (v - PlaneOffset(predictor, above_[at - 1])) & 0xFF;
      return v;
    };
    d_ = relative(plane);
    a_ = b_ = c_ = x_ = predictor != 0 ? 128 : 0;
    for (uint32_t col = plane; col < width_; col += planes_) {
      c_ = a_;
      a_ = d_;
      b_ = x_;
      d_ = relative(planes_ + col);
      const int ctx = std::abs(81 * Quantize(d_ - a_) + 9 * Quantize(a_ - c_) + Quantize(c_ - b_));
      x_ = DecodeByte(bits, model[ctx]);
      line_[col] = static_cast<unsigned char>(
          predictor == 0 ? x_ : (x_ + PlaneOffset(predictor, line_[col - 1])) & 0xFF);
    }
  }
  line_.swap(above_);
  return true;
}

}  // namespace qm::engines::ace
