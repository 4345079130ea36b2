#include "engines/ace/ace2_sound.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace qm::engines::ace {

namespace {

constexpr int kRunCodes = 32;  // codes below this start a run of zero errors
constexpr int kTypeCode = 256 + kRunCodes;
constexpr int kMaxCodeWidth = 10;

// Tables read per block, and which channel each byte of a four-byte group belongs to.
constexpr int kChannelsOf[4] = {1, 2, 3, 3};
constexpr int kChannelOfByte[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {1, 0, 2, 0}};

// Coarse size of a byte difference: the bit length of its distance from zero.
constexpr std::array<uint8_t, 256> MakeMagnitudes() {
  std::array<uint8_t, 256> m{};
  for (int i = 1; i <= 128; ++i) {
    m[i] = m[256 - i] = static_cast<uint8_t>(std::bit_width(static_cast<unsigned>(i)));
  }
  return m;
}
constexpr std::array<uint8_t, 256> kMagnitude = MakeMagnitudes();

}  // namespace

void SoundDecoder::Reset(uint32_t mode) {
  layout_ = mode - kFirstMode;
  for (Channel& c : channels_) c = Channel{};
  blockLeft_ = 0;
}

int SoundDecoder::ReadSymbol(BitReader& bits, int table) {
  if (blockLeft_ == 0) {
    for (int t = 0; t < kChannelsOf[layout_] * kTablesPerChannel; ++t) {
      ReadCodeWidths(bits, kMaxCodeWidth, kTypeCode, tables_[t]);
    }
    blockLeft_ = bits.Get(15);
  }
  // A block announced as empty is taken as unbounded: the count wraps.
  --blockLeft_;
  return tables_[table].Decode(bits);
}

int SoundDecoder::NextError(BitReader& bits, Channel& c, int channel) {
  if (c.state != 2) {
    const int table = (c.state == 0 ? c.adaptTable : 2) + kTablesPerChannel * channel;
    c.code = ReadSymbol(bits, table);
    if (c.code == kTypeCode) return kSwitch;
  }
  int value = 0;
  if (c.state == 0) {
    if (c.code >= kRunCodes) {
      value = c.code - kRunCodes;
      // Channels with large errors move to the second table of state 0.
      c.adaptCount = (c.adaptCount * 7 >> 3) + value;
      c.adaptTable = c.adaptCount > 40 ? 1 : 0;
    } else {
      c.state = 2;  // a run of code + 1 zero errors, this one included
    }
  } else if (c.state == 1) {
    value = c.code;
    c.state = 0;
  }
  if (c.state == 2) {
    if (c.code == 0) {
      c.state = 1;
    } else {
      --c.code;
    }
    value = 0;
  }
  // Errors are stored folded: 0, -1, 1, -2, 2, ... as 0, 1, 2, 3, 4, ... (modulo 256).
  return (value & 1) ? 255 - (value >> 1) : value >> 1;
}

int SoundDecoder::Predicted(const Channel& c) {
  int sum = 8 * c.lastByte;
  for (int k = 0; k < 4; ++k) sum += c.weight[k] * c.history[k];
  return (sum >> 3) & 0xFF;
}

void SoundDecoder::Adapt(Channel& c, int sample) {
  ++c.count;
  // Differences are taken as signed bytes, wrapping around.
  const int predicted = Predicted(c);
  const int miss = static_cast<int8_t>(predicted - sample) * 8;
  // How the prediction would have fared with each weight one step lower or higher, and with
  // none changed.
  for (int k = 0; k < 4; ++k) {
    c.trial[2 * k] += static_cast<uint32_t>(std::abs(miss - c.history[k]));
    c.trial[2 * k + 1] += static_cast<uint32_t>(std::abs(miss + c.history[k]));
  }
  c.trial[8] += static_cast<uint32_t>(std::abs(miss));
  c.errorScore[0] += kMagnitude[(predicted - sample) & 0xFF];
  c.errorScore[1] += kMagnitude[(c.lastByte - sample) & 0xFF];
  c.lastDelta = static_cast<int8_t>(sample - c.lastByte);
  c.lastByte = sample;

  if ((c.count & 0x1F) == 0) {
    // Every 32 bytes the weight change with the smallest error sum is made; ties go to the
    // lowest-numbered variation.
    uint32_t best = 0xFFFF;
    int bestAt = 8;
    for (int i = 8; i >= 0; --i) {
      if (c.trial[i] <= best) {
        best = c.trial[i];
        bestAt = i;
      }
      c.trial[i] = 0;
    }
    if (bestAt != 8) {
      int& w = c.weight[bestAt >> 1];
      if ((bestAt & 1) == 0) {
        if (w >= -16) --w;
      } else {
        if (w <= 16) ++w;
      }
    }
    if ((c.count & 0xFF) == 0) {
      // The scores that choose between the predictor and the last byte cover the last 256.
      for (int i = 0; i < 2; ++i) {
        c.errorScore[i] -= c.errorScoreMark[i];
        c.errorScoreMark[i] = c.errorScore[i];
      }
    }
  }
  c.history[3] = c.history[2];
  c.history[2] = c.history[1];
  c.history[1] = c.lastDelta - c.history[0];
  c.history[0] = c.lastDelta;
}

int SoundDecoder::Next(BitReader& bits, uint64_t index) {
  const int channel = kChannelOfByte[layout_][index & 3];
  Channel& c = channels_[channel];
  const int error = NextError(bits, c, channel);
  if (error == kSwitch) return kSwitch;
  const int guess = c.errorScore[0] > c.errorScore[1] ? c.lastByte : Predicted(c);
  const int sample = (error + guess) & 0xFF;
  Adapt(c, sample);
  return sample;
}

}  // namespace qm::engines::ace
