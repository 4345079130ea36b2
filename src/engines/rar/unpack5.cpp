#include "engines/rar/unpack5.h"

#include <algorithm>
#include <cstring>

#include "engines/rar/filters.h"

namespace qm::engines::rar {

namespace {

constexpr uint32_t kMainCodes = 306;
constexpr uint32_t kLowDistCodes = 16;
constexpr uint32_t kRepCodes = 44;
constexpr uint32_t kMaxFilterBlock = 0x400000;
constexpr size_t kMaxPendingFilters = 8192;
constexpr uint32_t kMaxMatch = 0x1001 + 3;

enum FilterType : uint8_t { kDelta = 0, kE8 = 1, kE8E9 = 2, kArm = 3 };

}  // namespace

bool Unpack5::ReadBlockHeader() {
  in_.AlignToByte();
  in_.Fill();
  uint32_t flags = in_.Bits(8);
  uint32_t check = in_.Bits(8);
  uint32_t byteCount = ((flags >> 3) & 3) + 1;
  if (byteCount == 4) return false;
  uint32_t size = 0;
  for (uint32_t i = 0; i < byteCount; ++i) size |= in_.Bits(8) << (8 * i);
  uint32_t sum = 0x5a ^ flags ^ size ^ (size >> 8) ^ (size >> 16);
  if ((sum & 0xff) != check) return false;
  if (in_.Overrun()) return false;
  uint64_t start = in_.BytePosition();
  uint32_t lastBits = (flags & 7) + 1;
  blockEndBits_ = size == 0 ? start * 8 : (start + size - 1) * 8 + lastBits;
  lastBlock_ = (flags & 0x40) != 0;
  blockHasTables_ = (flags & 0x80) != 0;
  return true;
}

bool Unpack5::ReadTables() {
  const uint32_t total = kMainCodes + distCodes_ + kLowDistCodes + kRepCodes;
  if (!ReadCodeLengths(in_, lengths_, total, nullptr)) return false;
  if (in_.BitPosition() > blockEndBits_) return false;
  const uint8_t* p = lengths_;
  if (!main_.Build(p, kMainCodes)) return false;
  p += kMainCodes;
  if (!dist_.Build(p, int(distCodes_))) return false;
  p += distCodes_;
  if (!lowDist_.Build(p, kLowDistCodes)) return false;
  p += kLowDistCodes;
  if (!rep_.Build(p, kRepCodes)) return false;
  tablesRead_ = true;
  return true;
}

uint32_t Unpack5::SlotToLength(uint32_t slot) {
  uint32_t bits = 0, length = 2;
  if (slot < 8) {
    length += slot;
  } else {
    bits = slot / 4 - 1;
    length += (4 | (slot & 3)) << bits;
  }
  if (bits > 0) length += in_.Bits(int(bits));
  return length;
}

bool Unpack5::ReadFilter() {
  auto readNumber = [&]() {
    uint32_t bytes = in_.Bits(2) + 1;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= in_.Bits(8) << (8 * i);
    return v;
  };
  Filter f;
  uint32_t start = readNumber();
  f.length = readNumber();
  f.type = uint8_t(in_.Bits(3));
  f.channels = 0;
  if (f.type == kDelta) f.channels = uint8_t(in_.Bits(5) + 1);
  f.start = window_.Pos() + start;
  if (f.type > kArm || f.length == 0 || f.length > kMaxFilterBlock) return true;  // ignored
  if (filters_.size() - filterHead_ >= kMaxPendingFilters) return false;
  filters_.push_back(f);
  return true;
}

bool Unpack5::Flush(uint64_t limit) {
  uint64_t written = window_.Flushed();
  while (written < limit) {
    while (filterHead_ < filters_.size() && filters_[filterHead_].start < written) ++filterHead_;
    if (filterHead_ < filters_.size() && filters_[filterHead_].start < limit) {
      const Filter& f = filters_[filterHead_];
      if (written < f.start) {
        uint64_t end = f.start;
        while (written < end) {
          size_t got;
          const uint8_t* p = window_.Span(written, size_t(end - written), &got);
          if (!out_->Write(p, got)) return false;
          written += got;
        }
        window_.SetFlushed(written);
        continue;
      }
      if (f.start + f.length > window_.Pos()) break;  // not decoded completely yet
      filterBuf_.resize(size_t(f.length) * 2);
      uint8_t* data = filterBuf_.data();
      window_.Read(f.start, data, f.length);
      uint32_t offset = uint32_t(f.start - fileStart_);
      const uint8_t* result = data;
      switch (f.type) {
        case kDelta:
          DeltaDecode(data, data + f.length, f.length, f.channels);
          result = data + f.length;
          break;
        case kE8:
        case kE8E9:
          X86Decode(data, f.length, offset, f.type == kE8E9);
          break;
        case kArm:
          ArmDecode(data, f.length, offset);
          break;
      }
      if (!out_->Write(result, f.length)) return false;
      written += f.length;
      window_.SetFlushed(written);
      ++filterHead_;
      continue;
    }
    while (written < limit) {
      size_t got;
      const uint8_t* p = window_.Span(written, size_t(limit - written), &got);
      if (!out_->Write(p, got)) return false;
      written += got;
    }
    window_.SetFlushed(written);
  }
  if (filterHead_ == filters_.size()) {
    filters_.clear();
    filterHead_ = 0;
  }
  return true;
}

DecodeStatus Unpack5::Decode(ByteSource& src, OutputSink& out, const Params& params) {
  out_ = &out;
  distCodes_ = params.extendedDistances ? 80 : 64;
  uint64_t need = params.dictionary;
  // The size plus the longest match, without wrapping around for a hostile size.
  const uint64_t sizeAndMatch =
      params.size > UINT64_MAX - kMaxMatch ? UINT64_MAX : params.size + kMaxMatch;
  if (!params.solid || !started_) {
    // A stream of its own: history starts empty; a small file needs no larger window.
    window_.Reset();
    tablesRead_ = false;
    std::memset(oldDist_, 0, sizeof oldDist_);
    lastLength_ = 0;
    if (params.sizeKnown) need = std::min<uint64_t>(need, sizeAndMatch);
  }
  // Room for the longest filter block, unless the file is shorter.
  uint64_t filterRoom = 2 * kMaxFilterBlock;
  if (params.sizeKnown && !params.solid) {
    filterRoom = std::min<uint64_t>(filterRoom, sizeAndMatch);
  }
  need = std::max(need, filterRoom);
  if (!window_.Reserve(std::max<uint64_t>(need, 0x20000))) return DecodeStatus::NoMemory;
  started_ = true;
  filters_.clear();
  filterHead_ = 0;
  fileStart_ = window_.Pos();
  const uint64_t fileEnd = !params.sizeKnown || params.size > UINT64_MAX - fileStart_
                               ? UINT64_MAX
                               : fileStart_ + params.size;
  const uint64_t winSize = window_.Size();
  const uint64_t flushAt = winSize / 2;

  in_.Start(&src);
  if (!ReadBlockHeader()) return DecodeStatus::BadData;
  if (blockHasTables_ && !ReadTables()) return DecodeStatus::BadData;
  if (!tablesRead_) return DecodeStatus::BadData;

  for (;;) {
    in_.Fill();
    if (in_.Overrun()) return DecodeStatus::BadData;
    if (in_.BitPosition() >= blockEndBits_) {
      if (lastBlock_) break;
      if (!ReadBlockHeader()) return DecodeStatus::BadData;
      if (blockHasTables_ && !ReadTables()) return DecodeStatus::BadData;
      continue;
    }
    uint64_t pos = window_.Pos();
    if (pos >= fileEnd) break;
    if (pos - window_.Flushed() >= flushAt) {
      if (!Flush(pos)) return DecodeStatus::Aborted;
      if (pos - window_.Flushed() > winSize - kMaxMatch - 0x100) return DecodeStatus::BadData;
    }
    int slot = main_.Decode(in_);
    if (slot < 0) return DecodeStatus::BadData;
    if (slot < 256) {
      window_.Put(uint8_t(slot));
      continue;
    }
    if (slot >= 262) {
      uint32_t length = SlotToLength(uint32_t(slot - 262));
      int distSlot = dist_.Decode(in_);
      if (distSlot < 0) return DecodeStatus::BadData;
      uint64_t distance = 1;
      if (distSlot < 4) {
        distance += uint32_t(distSlot);
      } else {
        uint32_t bits = uint32_t(distSlot) / 2 - 1;
        distance += uint64_t(2 | (distSlot & 1)) << bits;
        if (bits >= 4) {
          if (bits > 4) {
            uint32_t extra = bits - 4;
            uint64_t v = extra > 32 ? (uint64_t(in_.Bits32(extra - 32)) << 32) | in_.Bits32(32)
                                    : in_.Bits32(int(extra));
            distance += v << 4;
          }
          int low = lowDist_.Decode(in_);
          if (low < 0) return DecodeStatus::BadData;
          distance += uint32_t(low);
        } else {
          distance += in_.Bits(int(bits));
        }
      }
      if (distance > 0x100) {
        ++length;
        if (distance > 0x2000) {
          ++length;
          if (distance > 0x40000) ++length;
        }
      }
      oldDist_[3] = oldDist_[2];
      oldDist_[2] = oldDist_[1];
      oldDist_[1] = oldDist_[0];
      oldDist_[0] = distance;
      lastLength_ = length;
      if (!window_.Copy(distance, length)) return DecodeStatus::BadData;
      continue;
    }
    if (slot == 256) {
      if (!ReadFilter()) return DecodeStatus::BadData;
      continue;
    }
    if (slot == 257) {
      if (lastLength_ != 0 && !window_.Copy(oldDist_[0], lastLength_)) {
        return DecodeStatus::BadData;
      }
      continue;
    }
    // 258..261: one of the last four distances.
    uint32_t idx = uint32_t(slot - 258);
    uint64_t distance = oldDist_[idx];
    for (uint32_t i = idx; i > 0; --i) oldDist_[i] = oldDist_[i - 1];
    oldDist_[0] = distance;
    int lenSlot = rep_.Decode(in_);
    if (lenSlot < 0) return DecodeStatus::BadData;
    uint32_t length = SlotToLength(uint32_t(lenSlot));
    lastLength_ = length;
    if (!window_.Copy(distance, length)) return DecodeStatus::BadData;
  }
  uint64_t end = window_.Pos();
  if (params.sizeKnown && end != fileEnd) return DecodeStatus::BadData;
  if (!Flush(end)) return DecodeStatus::Aborted;
  if (window_.Flushed() != end) return DecodeStatus::BadData;  // a filter ran past the data
  return DecodeStatus::Ok;
}

}  // namespace qm::engines::rar
