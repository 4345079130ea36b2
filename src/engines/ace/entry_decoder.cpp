#include "engines/ace/entry_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qm::engines::ace {

namespace {

constexpr int kMaxCodeWidth = 11;
constexpr int kMaxDistBits = 22;
constexpr int kTypeCode = 260 + kMaxDistBits + 1;  // mode switch, 2.0 only
constexpr int kMaxLengthCode = 255;
constexpr uint32_t kMaxDistAtLen2 = 255;
constexpr uint32_t kMaxDistAtLen3 = 8191;

bool IsSoundMode(uint32_t mode) {
  return mode >= SoundDecoder::kFirstMode && mode <= SoundDecoder::kLastMode;
}

}  // namespace

EntryDecoder::EntryDecoder() = default;

void EntryDecoder::GrowDictionary(int bits) {
  // At least large enough for the longest delta span to wait in it while decoding runs ahead
  // (see Read).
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

void EntryDecoder::BeginEntry(ByteSource* source, uint64_t size, uint8_t method, int dictBits) {
  if (method > kMethodBlocked) {
    throw UnsupportedMethod("compression method " + std::to_string(method) + " not supported");
  }
  GrowDictionary(dictBits);
  method_ = method;
  source_ = source;
  bits_ = method == kMethodStored ? nullptr : std::make_unique<BitReader>(source);
  // Every entry starts with an empty distance history and in plain LZ77, solid or not.
  std::fill(std::begin(recent_), std::end(recent_), 0);
  blockLeft_ = 0;
  entryStart_ = pos_;
  entryEnd_ = pos_ + size;
  emitted_ = pos_;
  mode_ = kModeLz77;
  spanStart_ = pos_;
  deltaCarry_ = 0;
  deltaSwitch_.reset();
  deltaOut_.clear();
  exeActive_ = false;
  exeParts_.clear();
  exePendingLen_ = 0;
  picLineLen_ = picLineDone_ = 0;
}

EntryDecoder::Switch EntryDecoder::ReadSwitch() {
  Switch s;
  s.mode = bits_->Get(8);
  if (s.mode == kModeDelta) {
    s.deltaDist = bits_->Get(8);
    s.deltaLength = bits_->Get(17);
  } else if (s.mode == kModeExe) {
    s.exeVariant = bits_->Get(8);
  }
  return s;
}

void EntryDecoder::ReadTables() {
  const int lastMain = method_ == kMethodBlocked ? kTypeCode : kTypeCode - 1;
  ReadCodeWidths(*bits_, kMaxCodeWidth, lastMain, main_);
  ReadCodeWidths(*bits_, kMaxCodeWidth, kMaxLengthCode, lengths_);
  blockLeft_ = bits_->Get(15);
}

void EntryDecoder::ApplySwitch(const Switch& s) {
  ++switches_;
  if (s.mode > kModePic) {
    throw UnsupportedMethod("compression mode " + std::to_string(s.mode) + " not supported");
  }
  const uint64_t start = pos_;
  if (mode_ == kModeExe) {
    if (s.mode == kModeExe) {
      exeParts_.emplace_back(pos_, s.exeVariant);
    } else {
      exeEnd_ = pos_;
    }
  } else if (s.mode == kModeExe) {
    // A new region. The last one was handed out completely before decoding went on.
    exeActive_ = true;
    exeStart_ = start;
    exeEnd_ = UINT64_MAX;
    exeParts_.assign(1, {start, s.exeVariant});
    exeNext_ = start;
    exePendingLen_ = 0;
  }
  if (s.mode == kModeDelta) {
    delta_ = DeltaLayoutFor(s.deltaDist, s.deltaLength);
    deltaLength_ = s.deltaLength;
  }
  // Switching to the sound or picture mode in force keeps its state.
  if (s.mode != mode_) {
    if (s.mode == kModePic) {
      pic_.Begin(*bits_);
      picLineLen_ = picLineDone_ = 0;
    } else if (IsSoundMode(s.mode)) {
      sound_.Reset(s.mode);
    }
  }
  mode_ = s.mode;
  spanStart_ = start;
}

void EntryDecoder::DecodeStored(uint64_t stop) {
  while (pos_ < stop) {
    const size_t at = static_cast<size_t>(pos_ & dictMask_);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(stop - pos_, dict_.size() - at));
    const size_t got = source_->Read(dict_.data() + at, n);
    if (got == 0) throw FormatError("entry data ends early");
    pos_ += got;
  }
}

void EntryDecoder::DecodeLz77(uint64_t stop) {
  unsigned char* dict = dict_.data();
  while (pos_ < stop && !DeltaSpanComplete()) {
    // A block announced as empty holds no symbols; the next one follows directly.
    while (blockLeft_ == 0) ReadTables();
    --blockLeft_;
    const int code = main_.Decode(*bits_);
    if (code < 256) {
      dict[pos_++ & dictMask_] = static_cast<unsigned char>(code);
      continue;
    }
    uint32_t dist;
    uint32_t len;
    if (code < 260) {
      // One of the four most recent distances; it becomes the most recent again.
      const int back = code - 256;
      dist = recent_[3 - back];
      for (int i = 3 - back; i < 3; ++i) recent_[i] = recent_[i + 1];
      recent_[3] = dist;
      len = static_cast<uint32_t>(lengths_.Decode(*bits_)) + (back > 1 ? 3 : 2);
    } else if (code < kTypeCode) {
      const int distBits = code - 260;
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
      // The switch's fields follow its code directly.
      const Switch next = ReadSwitch();
      if (mode_ == kModeDelta && pos_ > spanStart_) {
        // Inside a delta span the switch waits for the span's end.
        if (deltaSwitch_) throw FormatError("two mode switches inside one delta span");
        deltaSwitch_ = next;
        continue;
      }
      ApplySwitch(next);
      return;
    }
    // A match never runs past the end of the entry or of a delta span.
    const uint64_t limit =
        mode_ == kModeDelta ? std::min(entryEnd_, spanStart_ + deltaLength_) : entryEnd_;
    if (len > limit - pos_) throw FormatError("match runs past the end of its data");
    uint64_t from = pos_ - (static_cast<uint64_t>(dist) + 1);
    // A distance longer than the dictionary (damaged data) reaches into its older content.
    const size_t to = static_cast<size_t>(pos_ & dictMask_);
    const size_t src = static_cast<size_t>(from & dictMask_);
    const uint64_t back = static_cast<uint64_t>(dist) + 1;
    if (back >= len && back + len <= dict_.size() && to + len <= dict_.size() &&
        src + len <= dict_.size()) {
      std::memcpy(dict + to, dict + src, len);  // no wrap, no overlap
      pos_ += len;
    } else {
      const uint64_t end = pos_ + len;
      while (pos_ < end) dict[pos_++ & dictMask_] = dict[from++ & dictMask_];
    }
  }
  if (DeltaSpanComplete()) {
    FinishDeltaSpan();
    if (deltaSwitch_) {
      const Switch next = *deltaSwitch_;
      deltaSwitch_.reset();
      ApplySwitch(next);
    }
  } else if (mode_ == kModeDelta && pos_ >= entryEnd_ && pos_ > spanStart_) {
    throw FormatError("delta span runs past the end of the entry");
  }
}

void EntryDecoder::FinishDeltaSpan() {
  deltaIn_.resize(deltaLength_);
  for (uint32_t i = 0; i < deltaLength_; ++i) deltaIn_[i] = dict_[(spanStart_ + i) & dictMask_];
  deltaOut_.resize(deltaLength_);
  UndoDelta(deltaIn_.data(), delta_, deltaCarry_, deltaOut_.data());
  deltaOutStart_ = spanStart_;
  // The mode stays in force: another span of the same shape follows unless the stream switches.
  spanStart_ += deltaLength_;
}

void EntryDecoder::DecodeSound(uint64_t stop) {
  while (pos_ < stop) {
    const int v = sound_.Next(*bits_, pos_ - spanStart_);
    if (v == SoundDecoder::kSwitch) {
      ApplySwitch(ReadSwitch());
      return;
    }
    dict_[pos_++ & dictMask_] = static_cast<unsigned char>(v);
  }
}

void EntryDecoder::DecodePic(uint64_t stop) {
  while (pos_ < stop) {
    if (picLineDone_ < picLineLen_) {
      const uint32_t n =
          static_cast<uint32_t>(std::min<uint64_t>(picLineLen_ - picLineDone_, stop - pos_));
      const unsigned char* line = pic_.Line() + picLineDone_;
      for (uint32_t i = 0; i < n; ++i) dict_[(pos_ + i) & dictMask_] = line[i];
      pos_ += n;
      picLineDone_ += n;
      continue;
    }
    if (!pic_.NextLine(*bits_)) {
      ApplySwitch(ReadSwitch());
      return;
    }
    picLineLen_ = pic_.Width();
    picLineDone_ = 0;
  }
}

uint64_t EntryDecoder::ReadyEnd() const {
  if (pos_ >= entryEnd_ && mode_ != kModeDelta) return pos_;
  switch (mode_) {
    case kModeDelta:
      return spanStart_;
    case kModeExe:
      // Whether a byte starts an instruction to restore is known once the four after it are.
      return pos_ >= exeStart_ + 4 ? pos_ - 4 : exeStart_;
    default:
      return pos_;
  }
}

uint32_t EntryDecoder::ExeVariantAt(uint64_t p) const {
  for (auto it = exeParts_.rbegin(); it != exeParts_.rend(); ++it) {
    if (it->first <= p) return it->second;
  }
  return exeParts_.front().second;
}

void EntryDecoder::RestoreExe(unsigned char* out, uint64_t from, size_t n) {
  const uint64_t to = from + n;
  if (exePendingLen_ > 0) {
    // The rest of an operand restored during the last output; it starts at `from`.
    const int k = static_cast<int>(std::min<uint64_t>(exePendingLen_, n));
    std::memcpy(out + (exePendingAt_ - from), exePending_, static_cast<size_t>(k));
    std::memmove(exePending_, exePending_ + k, static_cast<size_t>(exePendingLen_ - k));
    exePendingLen_ -= k;
    exePendingAt_ += static_cast<uint64_t>(k);
  }
  uint64_t p = std::max({exeNext_, from, exeStart_});
  // An instruction is restored when it lies wholly inside the region, its opcode and the four
  // bytes after it, whatever the size of its operand. The variant is that of the part of the
  // region where those four bytes end.
  const uint64_t end = std::min(exeEnd_, entryEnd_);
  const uint64_t last = std::min(to, end >= 4 ? end - 4 : 0);
  while (p < last) {
    const unsigned char op = dict_[p & dictMask_];
    if (op != 0xE8 && op != 0xE9) {
      ++p;
      continue;
    }
    const int size = ExeOperandSize(op, ExeVariantAt(p + 4));
    unsigned char b[4];
    for (int i = 0; i < size; ++i) b[i] = dict_[(p + 1 + static_cast<uint64_t>(i)) & dictMask_];
    UndoExeOperand(b, size, p - entryStart_);
    for (int i = 0; i < size; ++i) {
      const uint64_t at = p + 1 + static_cast<uint64_t>(i);
      if (at < to) {
        out[at - from] = b[i];
      } else {
        if (exePendingLen_ == 0) exePendingAt_ = at;
        exePending_[exePendingLen_++] = b[i];
      }
    }
    p += 1 + static_cast<uint64_t>(size);
  }
  exeNext_ = std::max(exeNext_, p);
}

size_t EntryDecoder::Emit(unsigned char* out, size_t n) {
  size_t k = static_cast<size_t>(std::min<uint64_t>(ReadyEnd() - emitted_, n));
  const uint64_t deltaEnd = deltaOutStart_ + deltaOut_.size();
  if (!deltaOut_.empty() && emitted_ >= deltaOutStart_ && emitted_ < deltaEnd) {
    k = static_cast<size_t>(std::min<uint64_t>(k, deltaEnd - emitted_));
    std::memcpy(out, deltaOut_.data() + (emitted_ - deltaOutStart_), k);
  } else {
    if (!deltaOut_.empty() && emitted_ < deltaOutStart_) {
      k = static_cast<size_t>(std::min<uint64_t>(k, deltaOutStart_ - emitted_));
    }
    size_t done = 0;
    while (done < k) {
      const size_t at = static_cast<size_t>((emitted_ + done) & dictMask_);
      const size_t len = std::min(k - done, dict_.size() - at);
      std::memcpy(out + done, dict_.data() + at, len);
      done += len;
    }
    if (exeActive_ && emitted_ + k > exeStart_ && emitted_ < exeEnd_) RestoreExe(out, emitted_, k);
  }
  emitted_ += k;
  return k;
}

size_t EntryDecoder::Read(unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (emitted_ < ReadyEnd()) {
      done += Emit(out + done, n - done);
      continue;
    }
    if (emitted_ >= entryEnd_) break;
    // Decoding runs ahead of what was handed out by at most half the dictionary, so nothing
    // waiting to be handed out is overwritten.
    const uint64_t stop = std::min<uint64_t>(entryEnd_, emitted_ + dict_.size() / 2);
    const uint64_t before = pos_;
    const uint64_t switches = switches_;
    const uint64_t ready = ReadyEnd();
    if (method_ == kMethodStored) {
      DecodeStored(stop);
    } else if (IsSoundMode(mode_)) {
      DecodeSound(stop);
    } else if (mode_ == kModePic) {
      DecodePic(stop);
    } else {
      DecodeLz77(stop);
    }
    if (pos_ == before && switches_ == switches && ReadyEnd() == ready) {
      throw FormatError("compressed data makes no progress");
    }
  }
  return done;
}

}  // namespace qm::engines::ace
