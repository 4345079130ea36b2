#include "engines/rar/unpack3.h"

#include <algorithm>
#include <cstring>

#include "engines/rar/entry.h"
#include "engines/rar/filters.h"
#include "engines/rar/ppmd7.h"

namespace qm::engines::rar {

namespace {

constexpr uint32_t kMainCodes29 = 299;
constexpr uint32_t kDistCodes29 = 60;
constexpr uint32_t kLowDistCodes29 = 17;
constexpr uint32_t kRepCodes29 = 28;
constexpr uint32_t kMainCodes20 = 298;
constexpr uint32_t kDistCodes20 = 48;
constexpr uint32_t kRepCodes20 = 28;
constexpr uint32_t kAudioCodes20 = 257;
constexpr uint32_t kMaxMatch = 0x200;
constexpr uint32_t kFilterMemory = 0x40000;
constexpr size_t kMaxPrograms = 1024;
constexpr size_t kMaxPending = 8192;

const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistTables {
  uint32_t base[kDistCodes29];
  uint8_t bits[kDistCodes29];
  DistTables() {
    // Number of distance slots for each count of extra bits.
    static const uint8_t kSlotsPerBits[] = {4, 2, 2, 2, 2, 2, 2,  2, 2, 2,
                                            2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t dist = 0, slot = 0;
    for (uint32_t b = 0; b < sizeof kSlotsPerBits; ++b) {
      for (uint32_t i = 0; i < kSlotsPerBits[b]; ++i, ++slot) {
        base[slot] = dist;
        bits[slot] = uint8_t(b);
        dist += 1u << b;
      }
    }
  }
};
const DistTables kDist;

enum StandardFilter {
  kFilterE8,
  kFilterE8E9,
  kFilterItanium,
  kFilterDelta,
  kFilterRgb,
  kFilterAudio
};

// The standard filters are recognised by the length and CRC32 of their program.
int IdentifyFilter(const uint8_t* code, uint32_t size) {
  struct Known {
    uint32_t size, crc;
    int type;
  };
  static const Known kKnown[] = {
      {53, 0xad576887, kFilterE8},       {57, 0x3cd7e57e, kFilterE8E9},
      {120, 0x3769893f, kFilterItanium}, {29, 0x0e06077d, kFilterDelta},
      {149, 0x1c2c5dc8, kFilterRgb},     {216, 0xbc85e701, kFilterAudio},
  };
  uint32_t crc = Crc32(0, code, size);
  for (const Known& k : kKnown) {
    if (k.size == size && k.crc == crc) return k.type;
  }
  return -1;
}

// Bit reader over a filter definition held in memory.
class CodeBits {
 public:
  CodeBits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint32_t Peek16() const {
    uint32_t v = 0;
    for (size_t i = 0; i < 3; ++i) {
      size_t at = pos_ / 8 + i;
      v = (v << 8) | (at < n_ ? p_[at] : 0);
    }
    return (v >> (8 - pos_ % 8)) & 0xffff;
  }
  void Skip(unsigned bits) { pos_ += bits; }
  uint32_t Bits(unsigned n) {
    uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return pos_ > n_ * 8; }
  // The variable-length numbers of filter definitions.
  uint32_t Number() {
    uint32_t v = Peek16();
    switch (v & 0xc000) {
      case 0:
        Skip(6);
        return (v >> 10) & 0xf;
      case 0x4000:
        if ((v & 0x3c00) == 0) {
          Skip(14);
          return 0xffffff00u | ((v >> 2) & 0xff);
        }
        Skip(10);
        return (v >> 6) & 0xff;
      case 0x8000:
        Skip(2);
        v = Peek16();
        Skip(16);
        return v;
      default: {
        Skip(2);
        uint32_t hi = Peek16();
        Skip(16);
        uint32_t lo = Peek16();
        Skip(16);
        return (hi << 16) | lo;
      }
    }
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

Unpack3::Unpack3() : ppm_(std::make_unique<Ppmd7>()) {}
Unpack3::~Unpack3() = default;

bool Unpack3::AddFilter(uint8_t first, const uint8_t* code, uint32_t length) {
  CodeBits in(code, length);
  size_t index = lastProgram_;
  if (first & 0x80) {
    uint32_t n = in.Number();
    if (n == 0) {
      programs_.clear();
      pending_.clear();
      index = 0;
    } else {
      index = n - 1;
    }
  }
  if (index > programs_.size()) return false;
  lastProgram_ = index;
  bool isNew = index == programs_.size();
  if (isNew) {
    if (programs_.size() >= kMaxPrograms) return false;
    programs_.emplace_back();
  } else {
    programs_[index].execCount++;
  }
  FilterProgram& prog = programs_[index];
  uint32_t blockStart = in.Number();
  if (first & 0x40) blockStart += 258;
  uint32_t blockLength;
  if (first & 0x20) {
    blockLength = in.Number();
    prog.lastLength = blockLength;
  } else {
    blockLength = prog.lastLength;
  }
  PendingFilter f;
  std::memset(f.regs, 0, sizeof f.regs);
  f.regs[3] = 0x3c000;
  f.regs[4] = blockLength;
  f.regs[5] = prog.execCount;
  if (first & 0x10) {
    uint32_t mask = in.Bits(7);
    for (int i = 0; i < 7; ++i) {
      if (mask & (1u << i)) f.regs[i] = in.Number();
    }
  }
  if (isNew) {
    uint32_t codeSize = in.Number();
    if (codeSize == 0 || codeSize >= 0x10000) return false;
    std::vector<uint8_t> program(codeSize);
    for (uint32_t i = 0; i < codeSize; ++i) program[i] = uint8_t(in.Bits(8));
    prog.type = IdentifyFilter(program.data(), codeSize);
  }
  if (first & 0x08) {
    uint32_t dataSize = in.Number();
    if (dataSize > 0x2000 - 0x40) return false;
    for (uint32_t i = 0; i < dataSize; ++i) in.Bits(8);
  }
  if (in.Overrun()) return false;
  if (pending_.size() >= kMaxPending) return false;
  f.type = prog.type;
  f.start = window_.Pos() + blockStart;
  f.length = blockLength;
  pending_.push_back(f);
  return true;
}

bool Unpack3::ReadFilterCode() {
  uint32_t first = in_.Bits(8);
  uint32_t length = (first & 7) + 1;
  if (length == 7) {
    length = in_.Bits(8) + 7;
  } else if (length == 8) {
    length = in_.Bits(16);
  }
  if (length == 0) return false;
  std::vector<uint8_t> code(length);
  for (uint32_t i = 0; i < length; ++i) {
    if ((i & 31) == 0) {
      in_.Fill();
      if (in_.Overrun()) return false;
    }
    code[i] = uint8_t(in_.Bits(8));
  }
  return AddFilter(uint8_t(first), code.data(), length);
}

bool Unpack3::ReadFilterFromPpm() {
  int first = ppm_->DecodeSymbol(in_);
  if (first < 0) return false;
  uint32_t length = (uint32_t(first) & 7) + 1;
  if (length == 7) {
    int b = ppm_->DecodeSymbol(in_);
    if (b < 0) return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int hi = ppm_->DecodeSymbol(in_);
    int lo = ppm_->DecodeSymbol(in_);
    if (hi < 0 || lo < 0) return false;
    length = uint32_t(hi) * 256 + uint32_t(lo);
  }
  if (length == 0) return false;
  std::vector<uint8_t> code(length);
  for (uint32_t i = 0; i < length; ++i) {
    int b = ppm_->DecodeSymbol(in_);
    if (b < 0) return false;
    code[i] = uint8_t(b);
  }
  return AddFilter(uint8_t(first), code.data(), length);
}

bool Unpack3::Flush(uint64_t limit) {
  uint64_t written = window_.Flushed();
  auto writeRaw = [&](uint64_t end) {
    while (written < end) {
      size_t got;
      const uint8_t* p = window_.Span(written, size_t(end - written), &got);
      if (!out_->Write(p, got)) return false;
      written += got;
    }
    window_.SetFlushed(written);
    return true;
  };
  size_t head = 0;
  while (written < limit) {
    while (head < pending_.size() && pending_[head].start < written) ++head;  // stale
    if (head < pending_.size() && pending_[head].start < limit) {
      const PendingFilter& f = pending_[head];
      if (written < f.start) {
        if (!writeRaw(f.start)) return false;
        continue;
      }
      if (f.start + f.length > window_.Pos()) break;  // its block is not complete yet
      if (f.type < 0 || f.length > kFilterMemory) return false;
      filterMem_.resize(kFilterMemory * 2 + 16);
      uint8_t* mem = filterMem_.data();
      uint32_t size = f.length;
      window_.Read(f.start, mem, size);
      uint64_t blockStart = f.start;
      const uint8_t* result = mem;
      // Filters defined for the same block run one after the other on its output.
      for (;;) {
        const PendingFilter& g = pending_[head];
        uint32_t offset = uint32_t(g.start - fileStart_);
        uint8_t* data = const_cast<uint8_t*>(result);
        if (data != mem) {
          std::memmove(mem, data, size);
          data = mem;
        }
        switch (g.type) {
          case kFilterE8:
          case kFilterE8E9:
            X86Decode(data, size, offset, g.type == kFilterE8E9);
            result = data;
            break;
          case kFilterItanium:
            ItaniumDecode(data, size, offset);
            result = data;
            break;
          case kFilterDelta:
            if (size > kFilterMemory / 2 || g.regs[0] == 0 || g.regs[0] > 1024) return false;
            DeltaDecode(data, data + size, size, g.regs[0]);
            result = data + size;
            break;
          case kFilterRgb:
            if (size > kFilterMemory / 2 || g.regs[0] < 3) return false;
            if (!RgbDecode(data, data + size, size, g.regs[0] - 3, g.regs[1])) return false;
            result = data + size;
            break;
          case kFilterAudio:
            if (size > kFilterMemory / 2 || g.regs[0] == 0 || g.regs[0] > 1024) return false;
            AudioDecode(data, data + size, size, g.regs[0]);
            result = data + size;
            break;
          default:
            return false;
        }
        ++head;
        if (head < pending_.size() && pending_[head].start == blockStart &&
            pending_[head].length == size && pending_[head].type >= 0) {
          continue;
        }
        break;
      }
      if (!out_->Write(result, size)) return false;
      written += size;
      window_.SetFlushed(written);
      continue;
    }
    if (!writeRaw(limit)) return false;
  }
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(head));
  return true;
}

bool Unpack3::InitPpm() {
  in_.AlignToByte();
  in_.Fill();
  uint32_t flags = in_.Bits(8);
  bool reset = (flags & 0x20) != 0;
  uint32_t maxMb = 0;
  if (reset) {
    maxMb = in_.Bits(8);
  } else if (!ppm_->Started()) {
    return false;
  }
  if (flags & 0x40) ppmEscape_ = int(in_.Bits(8));
  ppm_->InitDecoder(in_);
  if (reset) {
    unsigned order = (flags & 0x1f) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) return false;
    if (!ppm_->Start((maxMb + 1) << 20, order)) return false;
  }
  ppmBlock_ = true;
  return !in_.Overrun();
}

bool Unpack3::ReadTables29() {
  in_.AlignToByte();
  in_.Fill();
  uint32_t bits = in_.Peek16();
  if (bits & 0x8000) return InitPpm();
  ppmBlock_ = false;
  prevLowDist_ = 0;
  lowDistRepeat_ = 0;
  if (!(bits & 0x4000)) std::memset(oldTable_, 0, sizeof oldTable_);
  in_.Skip(2);
  const uint32_t total = kMainCodes29 + kDistCodes29 + kLowDistCodes29 + kRepCodes29;
  uint8_t table[kMainCodes29 + kDistCodes29 + kLowDistCodes29 + kRepCodes29];
  if (!ReadCodeLengths(in_, table, total, oldTable_)) return false;
  tablesRead_ = true;
  std::memcpy(oldTable_, table, total);
  const uint8_t* p = table;
  if (!main_.Build(p, kMainCodes29)) return false;
  p += kMainCodes29;
  if (!dist_.Build(p, kDistCodes29)) return false;
  p += kDistCodes29;
  if (!lowDist_.Build(p, kLowDistCodes29)) return false;
  p += kLowDistCodes29;
  return rep_.Build(p, kRepCodes29);
}

DecodeStatus Unpack3::Decode29() {
  const uint64_t winSize = window_.Size();
  for (;;) {
    in_.Fill();
    if (in_.Overrun()) return DecodeStatus::BadData;
    uint64_t pos = window_.Pos();
    if (pos >= fileEnd_) {
      // The file is complete; an end-of-file mark may follow, which tells whether the next
      // file of a solid group starts with new tables.
      if (!in_.HasData()) break;
      if (ppmBlock_) {
        int ch = ppm_->DecodeSymbol(in_);
        if (ch == ppmEscape_) ppm_->DecodeSymbol(in_);
        break;
      }
      if (main_.Decode(in_) == 256) {
        uint32_t bits = in_.Peek16();
        tablesRead_ = !((bits & 0x8000) || (bits & 0x4000));
      }
      break;
    }
    if (pos - window_.Flushed() >= winSize / 2) {
      if (!Flush(pos)) return DecodeStatus::BadData;
      if (pos - window_.Flushed() > winSize - kMaxMatch - 0x100) return DecodeStatus::BadData;
    }
    if (ppmBlock_) {
      int ch = ppm_->DecodeSymbol(in_);
      if (ch < 0) return DecodeStatus::BadData;
      if (ch != ppmEscape_) {
        window_.Put(uint8_t(ch));
        continue;
      }
      int next = ppm_->DecodeSymbol(in_);
      if (next < 0) return DecodeStatus::BadData;
      switch (next) {
        case 0:
          if (!ReadTables29()) return DecodeStatus::BadData;
          continue;
        case 2:
          fileDone_ = true;
          break;
        case 3:
          if (!ReadFilterFromPpm()) return DecodeStatus::BadData;
          continue;
        case 4: {
          uint32_t distance = 0;
          for (int i = 0; i < 3; ++i) {
            int b = ppm_->DecodeSymbol(in_);
            if (b < 0) return DecodeStatus::BadData;
            distance = (distance << 8) + uint32_t(b);
          }
          int len = ppm_->DecodeSymbol(in_);
          if (len < 0) return DecodeStatus::BadData;
          if (!window_.Copy(distance + 2, uint32_t(len) + 32)) return DecodeStatus::BadData;
          continue;
        }
        case 5: {
          int len = ppm_->DecodeSymbol(in_);
          if (len < 0) return DecodeStatus::BadData;
          if (!window_.Copy(1, uint32_t(len) + 4)) return DecodeStatus::BadData;
          continue;
        }
        default:
          window_.Put(uint8_t(ppmEscape_));
          continue;
      }
      if (fileDone_) break;
      continue;
    }
    int n = main_.Decode(in_);
    if (n < 0) return DecodeStatus::BadData;
    if (n < 256) {
      window_.Put(uint8_t(n));
      continue;
    }
    if (n >= 271) {
      n -= 271;
      uint32_t length = kLengthBase[n] + 3u + in_.Bits(kLengthBits[n]);
      int slot = dist_.Decode(in_);
      if (slot < 0) return DecodeStatus::BadData;
      uint32_t distance = kDist.base[slot] + 1;
      int bits = kDist.bits[slot];
      if (bits > 0) {
        if (slot > 9) {
          if (bits > 4) distance += in_.Bits(bits - 4) << 4;
          if (lowDistRepeat_ > 0) {
            --lowDistRepeat_;
            distance += prevLowDist_;
          } else {
            int low = lowDist_.Decode(in_);
            if (low < 0) return DecodeStatus::BadData;
            if (low == 16) {
              lowDistRepeat_ = 16 - 1;
              distance += prevLowDist_;
            } else {
              distance += uint32_t(low);
              prevLowDist_ = uint32_t(low);
            }
          }
        } else {
          distance += in_.Bits(bits);
        }
      }
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      oldDist_[3] = oldDist_[2];
      oldDist_[2] = oldDist_[1];
      oldDist_[1] = oldDist_[0];
      oldDist_[0] = distance;
      lastLength_ = length;
      lastDist_ = distance;
      if (!window_.Copy(distance, length)) return DecodeStatus::BadData;
      continue;
    }
    if (n == 256) {
      uint32_t bits = in_.Peek16();
      bool newTable;
      if (bits & 0x8000) {
        newTable = true;
        in_.Skip(1);
      } else {
        fileDone_ = true;
        newTable = (bits & 0x4000) != 0;
        in_.Skip(2);
      }
      tablesRead_ = !newTable;
      if (fileDone_) break;
      if (!ReadTables29()) return DecodeStatus::BadData;
      continue;
    }
    if (n == 257) {
      if (!ReadFilterCode()) return DecodeStatus::BadData;
      continue;
    }
    if (n == 258) {
      if (lastLength_ != 0 && !window_.Copy(lastDist_, lastLength_)) return DecodeStatus::BadData;
      continue;
    }
    if (n < 263) {
      uint32_t idx = uint32_t(n - 259);
      uint64_t distance = oldDist_[idx];
      for (uint32_t i = idx; i > 0; --i) oldDist_[i] = oldDist_[i - 1];
      oldDist_[0] = distance;
      int ls = rep_.Decode(in_);
      if (ls < 0) return DecodeStatus::BadData;
      uint32_t length = kLengthBase[ls] + 2u + in_.Bits(kLengthBits[ls]);
      lastLength_ = length;
      lastDist_ = distance;
      if (!window_.Copy(distance, length)) return DecodeStatus::BadData;
      continue;
    }
    // 263..270: short distances, length 2.
    uint32_t s = uint32_t(n - 263);
    uint32_t distance = kShortBase[s] + 1u + in_.Bits(kShortBits[s]);
    oldDist_[3] = oldDist_[2];
    oldDist_[2] = oldDist_[1];
    oldDist_[1] = oldDist_[0];
    oldDist_[0] = distance;
    lastLength_ = 2;
    lastDist_ = distance;
    if (!window_.Copy(distance, 2)) return DecodeStatus::BadData;
  }
  return DecodeStatus::Ok;
}

bool Unpack3::ReadTables20() {
  in_.Fill();
  uint32_t bits = in_.Peek16();
  audio_ = (bits & 0x8000) != 0;
  if (!(bits & 0x4000)) std::memset(oldTable_, 0, sizeof oldTable_);
  in_.Skip(2);
  uint32_t total;
  if (audio_) {
    channels_ = ((bits >> 12) & 3) + 1;
    if (curChannel_ >= channels_) curChannel_ = 0;
    in_.Skip(2);
    total = kAudioCodes20 * channels_;
  } else {
    total = kMainCodes20 + kDistCodes20 + kRepCodes20;
  }
  uint8_t bcLen[19];
  for (int i = 0; i < 19; ++i) bcLen[i] = uint8_t(in_.Bits(4));
  HuffmanTable bc;
  if (!bc.Build(bcLen, 19)) return false;
  uint8_t table[kAudioCodes20 * 4];
  for (uint32_t i = 0; i < total;) {
    in_.Fill();
    if (in_.Overrun()) return false;
    int n = bc.Decode(in_);
    if (n < 0) return false;
    if (n < 16) {
      table[i] = uint8_t((n + oldTable_[i]) & 0xf);
      ++i;
    } else if (n == 16) {
      if (i == 0) return false;
      uint32_t count = in_.Bits(2) + 3;
      for (; count > 0 && i < total; --count, ++i) table[i] = table[i - 1];
    } else {
      uint32_t count = n == 17 ? in_.Bits(3) + 3 : in_.Bits(7) + 11;
      for (; count > 0 && i < total; --count) table[i++] = 0;
    }
  }
  if (in_.Overrun()) return false;
  tablesRead_ = true;
  std::memcpy(oldTable_, table, total);
  if (audio_) {
    for (unsigned c = 0; c < channels_; ++c) {
      if (!audioTables_[c].Build(table + c * kAudioCodes20, kAudioCodes20)) return false;
    }
    return true;
  }
  return main_.Build(table, kMainCodes20) && dist_.Build(table + kMainCodes20, kDistCodes20) &&
         rep_.Build(table + kMainCodes20 + kDistCodes20, kRepCodes20);
}

uint8_t Unpack3::DecodeAudio(int delta) {
  AudioState& v = audioState_[curChannel_];
  v.byteCount++;
  v.d[3] = v.d[2];
  v.d[2] = v.d[1];
  v.d[1] = v.lastDelta - v.d[0];
  v.d[0] = v.lastDelta;
  int predicted = 8 * v.lastChar + v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] +
                  v.k[3] * v.d[3] + v.k[4] * channelDelta_;
  predicted = (predicted >> 3) & 0xff;
  unsigned ch = unsigned(predicted - delta);
  int d = int(int8_t(uint8_t(delta))) * 8;
  v.dif[0] += unsigned(std::abs(d));
  v.dif[1] += unsigned(std::abs(d - v.d[0]));
  v.dif[2] += unsigned(std::abs(d + v.d[0]));
  v.dif[3] += unsigned(std::abs(d - v.d[1]));
  v.dif[4] += unsigned(std::abs(d + v.d[1]));
  v.dif[5] += unsigned(std::abs(d - v.d[2]));
  v.dif[6] += unsigned(std::abs(d + v.d[2]));
  v.dif[7] += unsigned(std::abs(d - v.d[3]));
  v.dif[8] += unsigned(std::abs(d + v.d[3]));
  v.dif[9] += unsigned(std::abs(d - channelDelta_));
  v.dif[10] += unsigned(std::abs(d + channelDelta_));
  channelDelta_ = v.lastDelta = int8_t(uint8_t(ch - unsigned(v.lastChar)));
  v.lastChar = int(ch & 0xff);
  if ((v.byteCount & 0x1f) == 0) {
    unsigned minDif = v.dif[0], best = 0;
    v.dif[0] = 0;
    for (unsigned i = 1; i < 11; ++i) {
      if (v.dif[i] < minDif) {
        minDif = v.dif[i];
        best = i;
      }
      v.dif[i] = 0;
    }
    if (best > 0) {
      int& k = v.k[(best - 1) / 2];
      if (best & 1) {
        if (k >= -16) --k;
      } else {
        if (k < 16) ++k;
      }
    }
  }
  return uint8_t(ch);
}

DecodeStatus Unpack3::Decode20() {
  const uint64_t winSize = window_.Size();
  for (;;) {
    in_.Fill();
    if (in_.Overrun()) return DecodeStatus::BadData;
    uint64_t pos = window_.Pos();
    if (pos >= fileEnd_) break;
    if (pos - window_.Flushed() >= winSize / 2) {
      if (!Flush(pos)) return DecodeStatus::Aborted;
    }
    if (audio_) {
      int n = audioTables_[curChannel_].Decode(in_);
      if (n < 0) return DecodeStatus::BadData;
      if (n == 256) {
        if (!ReadTables20()) return DecodeStatus::BadData;
        continue;
      }
      window_.Put(DecodeAudio(n));
      if (++curChannel_ == channels_) curChannel_ = 0;
      continue;
    }
    int n = main_.Decode(in_);
    if (n < 0) return DecodeStatus::BadData;
    if (n < 256) {
      window_.Put(uint8_t(n));
      continue;
    }
    uint32_t length;
    uint64_t distance;
    if (n > 269) {
      n -= 270;
      length = kLengthBase[n] + 3u + in_.Bits(kLengthBits[n]);
      int slot = dist_.Decode(in_);
      if (slot < 0) return DecodeStatus::BadData;
      distance = kDist.base[slot] + 1u + in_.Bits(kDist.bits[slot]);
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
    } else if (n == 269) {
      if (!ReadTables20()) return DecodeStatus::BadData;
      continue;
    } else if (n == 256) {
      length = lastLength_;
      distance = lastDist_;
    } else if (n < 261) {
      distance = oldDist_[(oldDistPtr_ - unsigned(n - 256)) & 3];
      int ls = rep_.Decode(in_);
      if (ls < 0) return DecodeStatus::BadData;
      length = kLengthBase[ls] + 2u + in_.Bits(kLengthBits[ls]);
      if (distance >= 0x101) {
        ++length;
        if (distance >= 0x2000) {
          ++length;
          if (distance >= 0x40000) ++length;
        }
      }
    } else {
      uint32_t s = uint32_t(n - 261);
      distance = kShortBase[s] + 1u + in_.Bits(kShortBits[s]);
      length = 2;
    }
    oldDist_[oldDistPtr_++ & 3] = distance;
    lastDist_ = distance;
    lastLength_ = length;
    if (length > 0 && !window_.Copy(distance, length)) return DecodeStatus::BadData;
  }
  return DecodeStatus::Ok;
}

DecodeStatus Unpack3::Decode(ByteSource& src, OutputSink& out, const Params& params) {
  out_ = &out;
  bool v20 = params.version < 29;
  if (!params.solid || !started_ || v20 != (lastVersion_ < 29)) {
    window_.Reset();
    tablesRead_ = false;
    std::memset(oldTable_, 0, sizeof oldTable_);
    std::memset(oldDist_, 0, sizeof oldDist_);
    oldDistPtr_ = 0;
    lastLength_ = 0;
    lastDist_ = 0;
    prevLowDist_ = 0;
    lowDistRepeat_ = 0;
    ppmBlock_ = false;
    ppmEscape_ = 2;
    programs_.clear();
    lastProgram_ = 0;
    audio_ = false;
    channels_ = 1;
    curChannel_ = 0;
    channelDelta_ = 0;
    std::memset(audioState_, 0, sizeof audioState_);
  }
  uint64_t need = 0x400000;
  // Sums with the size saturate, so a hostile size cannot wrap them around.
  if (!params.solid && params.size < need - kMaxMatch) need = params.size + kMaxMatch;
  if (!window_.Reserve(std::max<uint64_t>(need, 2 * kFilterMemory))) {
    return DecodeStatus::NoMemory;
  }
  started_ = true;
  lastVersion_ = params.version;
  pending_.clear();
  fileStart_ = window_.Pos();
  fileEnd_ = params.size > UINT64_MAX - fileStart_ ? UINT64_MAX : fileStart_ + params.size;
  fileDone_ = false;
  in_.Start(&src);
  DecodeStatus st;
  if (v20) {
    if ((!params.solid || !tablesRead_) && !ReadTables20()) return DecodeStatus::BadData;
    st = Decode20();
  } else {
    if ((!params.solid || !tablesRead_) && !ReadTables29()) return DecodeStatus::BadData;
    st = Decode29();
  }
  if (st != DecodeStatus::Ok) return st;
  if (window_.Pos() < fileEnd_) return DecodeStatus::BadData;
  if (!Flush(fileEnd_)) return DecodeStatus::BadData;
  if (window_.Flushed() != fileEnd_) return DecodeStatus::BadData;
  // A last match may run past the end of the file; those bytes stay in the history only.
  window_.SetFlushed(window_.Pos());
  pending_.clear();
  return DecodeStatus::Ok;
}

}  // namespace qm::engines::rar
