#include "engines/ace/lz77.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qm::engines::ace {

namespace {

constexpr int kMaxCodeWidth = 11;
constexpr int kMaxDistBits = 22;
constexpr int kTypeCode = 260 + kMaxDistBits + 1;  // mode switch, 2.0 only
constexpr int kNumMainCodes = kTypeCode + 1;
constexpr int kNumLengthCodes = 256;
constexpr uint32_t kMaxDistAtLen2 = 255;
constexpr uint32_t kMaxDistAtLen3 = 8191;

enum Mode : uint32_t { kModeLz77 = 0, kModeDelta = 1, kModeExe = 2 };

}  // namespace

Lz77Decoder::Lz77Decoder() = default;

void Lz77Decoder::GrowDictionary(int bits) {
  // At least large enough for the longest delta span to wait in it while decoding runs
  // ahead (see DecodeSymbols).
  bits = std::clamp(bits, 19, kMaxDictBits);
  const size_t size = size_t{1} << bits;
  if (dict_.size() >= size) return;
  // Keep what the dictionary holds at the same stream positions.
  std::vector<unsigned char> grown(size, 0);
  const uint64_t keep = std::min<uint64_t>(pos_, dict_.size());
  for (uint64_t p = pos_ - keep; p < pos_; ++p) grown[p & (size - 1)] = dict_[p & dictMask_];
  dict_.swap(grown);
  dictMask_ = static_cast<uint32_t>(size - 1);
}

void Lz77Decoder::BeginEntry(ByteSource* source, uint64_t size, bool version2, int dictBits) {
  GrowDictionary(dictBits);
  // Every entry starts with an empty distance history, solid or not.
  std::fill(std::begin(recent_), std::end(recent_), 0);
  bits_ = std::make_unique<BitReader>(source);
  blockLeft_ = 0;
  entryStart_ = pos_;
  entryEnd_ = pos_ + size;
  emitted_ = pos_;
  version2_ = version2;
  mode_ = FilterMode{};
}

void Lz77Decoder::ReadTables() {
  ReadCodeWidths(*bits_, kMaxCodeWidth, version2_ ? kNumMainCodes : kNumMainCodes - 1, main_);
  ReadCodeWidths(*bits_, kMaxCodeWidth, kNumLengthCodes, lengths_);
  blockLeft_ = bits_->Get(15);
}

template <typename Fn>
void Lz77Decoder::ForRange(uint64_t from, uint64_t to, Fn fn) {
  while (from < to) {
    uint32_t at = static_cast<uint32_t>(from & dictMask_);
    size_t len = static_cast<size_t>(std::min<uint64_t>(to - from, dict_.size() - at));
    fn(dict_.data() + at, len, from);
    from += len;
  }
}

void Lz77Decoder::EndSpan() {
  if (mode_.kind == FilterMode::kDelta) {
    // The transform interleaves the whole span; undo it on a straight copy.
    std::vector<unsigned char> tmp;
    tmp.reserve(static_cast<size_t>(pos_ - spanStart_));
    ForRange(spanStart_, pos_,
             [&](unsigned char* p, size_t n, uint64_t) { tmp.insert(tmp.end(), p, p + n); });
    UndoDelta(tmp.data(), tmp.size(), mode_.deltaDist);
    size_t k = 0;
    ForRange(spanStart_, pos_, [&](unsigned char* p, size_t n, uint64_t) {
      std::memcpy(p, tmp.data() + k, n);
      k += n;
    });
  } else if (mode_.kind == FilterMode::kExe) {
    RunExeFilter(pos_);
    exeDone_ = pos_;
  }
  mode_ = FilterMode{};
}

void Lz77Decoder::RunExeFilter(uint64_t upTo) {
  // Each translated operand is four bytes after its opcode; the last bytes before `upTo`
  // wait until their operand is complete.
  while (exeDone_ + 5 <= upTo) {
    unsigned char op = dict_[exeDone_ & dictMask_];
    if (!ExeOpcode(op, mode_.exeVariant)) {
      ++exeDone_;
      continue;
    }
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = dict_[(exeDone_ + 1 + i) & dictMask_];
    UndoExeOperand(op, b, exeDone_ - entryStart_);
    for (int i = 0; i < 4; ++i) dict_[(exeDone_ + 1 + i) & dictMask_] = b[i];
    exeDone_ += 5;
  }
}

void Lz77Decoder::SwitchMode() {
  if (mode_.kind != FilterMode::kNone) EndSpan();
  uint32_t mode = bits_->Get(8);
  switch (mode) {
    case kModeLz77:
      break;
    case kModeDelta:
      mode_.kind = FilterMode::kDelta;
      mode_.deltaDist = bits_->Get(8);
      mode_.length = bits_->Get(17);
      spanStart_ = pos_;
      spanEnd_ = pos_ + mode_.length;
      if (mode_.deltaDist == 0) throw FormatError("invalid delta distance");
      break;
    case kModeExe:
      mode_.kind = FilterMode::kExe;
      mode_.exeVariant = bits_->Get(8);
      spanStart_ = pos_;
      exeDone_ = pos_;
      break;
    default:
      throw UnsupportedMethod("compression mode " + std::to_string(mode) + " not supported");
  }
}

uint64_t Lz77Decoder::ReadyLimit() const {
  switch (mode_.kind) {
    case FilterMode::kDelta:
      return spanStart_;
    case FilterMode::kExe:
      return exeDone_;
    default:
      return pos_;
  }
}

void Lz77Decoder::DecodeSymbols() {
  unsigned char* dict = dict_.data();
  // Decoding runs ahead of what was handed out by at most half the dictionary, so nothing
  // waiting to be handed out is overwritten.
  const uint64_t stop = std::min<uint64_t>(entryEnd_, emitted_ + dict_.size() / 2);
  while (pos_ < stop) {
    if (mode_.kind == FilterMode::kDelta && pos_ >= spanEnd_) {
      EndSpan();
      return;
    }
    if (blockLeft_ == 0) ReadTables();
    --blockLeft_;
    int sym = main_.Decode(*bits_);
    if (sym < 256) {
      dict[pos_++ & dictMask_] = static_cast<unsigned char>(sym);
      continue;
    }
    uint32_t dist;
    uint32_t len;
    if (sym < 260) {
      // One of the four most recent distances; it becomes the most recent again.
      int back = sym - 256;
      dist = recent_[3 - back];
      for (int i = 3 - back; i < 3; ++i) recent_[i] = recent_[i + 1];
      recent_[3] = dist;
      len = static_cast<uint32_t>(lengths_.Decode(*bits_)) + (back > 1 ? 3 : 2);
    } else if (sym < kTypeCode) {
      int distBits = sym - 260;
      dist = distBits < 2 ? static_cast<uint32_t>(distBits)
                          : bits_->Get(distBits - 1) + (1u << (distBits - 1));
      recent_[0] = recent_[1];
      recent_[1] = recent_[2];
      recent_[2] = recent_[3];
      recent_[3] = dist;
      len = static_cast<uint32_t>(lengths_.Decode(*bits_)) + 2;
      if (dist > kMaxDistAtLen2) ++len;
      if (dist > kMaxDistAtLen3) ++len;
    } else {
      SwitchMode();
      if (mode_.kind != FilterMode::kNone) return;
      continue;
    }
    uint64_t from = pos_ - (static_cast<uint64_t>(dist) + 1);
    uint64_t end = std::min<uint64_t>(pos_ + len, entryEnd_);
    const size_t n = static_cast<size_t>(end - pos_);
    const size_t to = static_cast<size_t>(pos_ & dictMask_);
    const size_t src = static_cast<size_t>(from & dictMask_);
    if (dist + 1 >= n && to + n <= dict_.size() && src + n <= dict_.size()) {
      std::memcpy(dict + to, dict + src, n);  // no wrap, no overlap
      pos_ = end;
    } else {
      while (pos_ < end) dict[pos_++ & dictMask_] = dict[from++ & dictMask_];
    }
  }
  if (mode_.kind == FilterMode::kExe) RunExeFilter(pos_);
  if (pos_ >= entryEnd_ && mode_.kind != FilterMode::kNone) EndSpan();
}

size_t Lz77Decoder::Read(unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    uint64_t ready = ReadyLimit();
    if (emitted_ < ready) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(ready - emitted_, n - done));
      ForRange(emitted_, emitted_ + k, [&](unsigned char* p, size_t len, uint64_t) {
        std::memcpy(out + done, p, len);
        done += len;
      });
      emitted_ += k;
      continue;
    }
    if (pos_ >= entryEnd_ && mode_.kind == FilterMode::kNone) break;
    const uint64_t before = pos_;
    const auto kind = mode_.kind;
    DecodeSymbols();
    if (pos_ == before && mode_.kind == kind && ReadyLimit() <= emitted_) {
      throw FormatError("filtered span does not fit the dictionary");
    }
  }
  return done;
}

}  // namespace qm::engines::ace
