#include "engines/rar/filters.h"

#include <cstdlib>
#include <cstring>

namespace qm::engines::rar {

namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Bit fields of an IA-64 bundle, little-endian bit numbering.
uint32_t BundleBits(const uint8_t* data, uint32_t bitPos, uint32_t count) {
  uint32_t v = Get32(data + bitPos / 8) >> (bitPos & 7);
  return v & (0xffffffffu >> (32 - count));
}
void SetBundleBits(uint8_t* data, uint32_t value, uint32_t bitPos, uint32_t count) {
  uint8_t* p = data + bitPos / 8;
  uint32_t shift = bitPos & 7;
  uint32_t mask = ~((0xffffffffu >> (32 - count)) << shift);
  uint32_t v = Get32(p);
  Put32(p, (v & mask) | (value << shift));
}

}  // namespace

void DeltaDecode(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t channels) {
  uint32_t s = 0;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    uint8_t prev = 0;
    for (uint32_t d = ch; d < size; d += channels) {
      prev = uint8_t(prev - src[s++]);
      dst[d] = prev;
    }
  }
}

void X86Decode(uint8_t* data, uint32_t size, uint32_t fileOffset, bool e9) {
  const uint32_t kFileSize = 0x1000000;
  if (size < 5) return;
  for (uint32_t i = 0; i < size - 4;) {
    uint8_t b = data[i++];
    if (b != 0xe8 && !(e9 && b == 0xe9)) continue;
    uint32_t offset = (i + fileOffset) % kFileSize;
    uint32_t addr = Get32(data + i);
    if (addr & 0x80000000u) {
      if (((addr + offset) & 0x80000000u) == 0) Put32(data + i, addr + kFileSize);
    } else if (addr < kFileSize) {
      Put32(data + i, addr - offset);
    }
    i += 4;
  }
}

void ArmDecode(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  for (uint32_t i = 0; i + 3 < size; i += 4) {
    uint8_t* d = data + i;
    if (d[3] != 0xeb) continue;
    uint32_t off = d[0] | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16);
    off -= (fileOffset + i) / 4;
    d[0] = uint8_t(off);
    d[1] = uint8_t(off >> 8);
    d[2] = uint8_t(off >> 16);
  }
}

void ItaniumDecode(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  fileOffset >>= 4;
  for (uint32_t pos = 0; pos + 21 <= size; pos += 16, ++fileOffset) {
    uint8_t* b = data + pos;
    int tmpl = (b[0] & 0x1f) - 0x10;
    if (tmpl < 0) continue;
    uint8_t mask = kMasks[tmpl];
    for (uint32_t slot = 0; slot < 3; ++slot) {
      if (!(mask & (1u << slot))) continue;
      uint32_t start = slot * 41 + 5;
      if (BundleBits(b, start + 37, 4) != 5) continue;
      uint32_t off = BundleBits(b, start + 13, 20);
      SetBundleBits(b, (off - fileOffset) & 0xfffff, start + 13, 20);
    }
  }
}

bool RgbDecode(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t width, uint32_t posR) {
  if (size < 3 || width > size || width < 3 || posR > 2) return false;
  uint32_t s = 0;
  for (uint32_t ch = 0; ch < 3; ++ch) {
    uint32_t prev = 0;
    for (uint32_t i = ch; i < size; i += 3) {
      uint32_t predicted;
      if (i >= width + 3) {
        const uint8_t* up = dst + i - width;
        uint32_t upper = up[0], upperLeft = up[-3];
        predicted = prev + upper - upperLeft;
        int pa = std::abs(int(predicted - prev));
        int pb = std::abs(int(predicted - upper));
        int pc = std::abs(int(predicted - upperLeft));
        if (pa <= pb && pa <= pc) {
          predicted = prev;
        } else if (pb <= pc) {
          predicted = upper;
        } else {
          predicted = upperLeft;
        }
      } else {
        predicted = prev;
      }
      prev = uint8_t(predicted - src[s++]);
      dst[i] = uint8_t(prev);
    }
  }
  for (uint32_t i = posR; i + 2 < size; i += 3) {
    uint8_t g = dst[i + 1];
    dst[i] = uint8_t(dst[i] + g);
    dst[i + 2] = uint8_t(dst[i + 2] + g);
  }
  return true;
}

void AudioDecode(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t channels) {
  uint32_t s = 0;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    uint32_t prevByte = 0, dif[7] = {};
    int prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t count = 0;
    for (uint32_t i = ch; i < size; i += channels, ++count) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      int predicted = 8 * int(prevByte) + k1 * d1 + k2 * d2 + k3 * d3;
      predicted = (predicted >> 3) & 0xff;
      uint32_t cur = src[s++];
      predicted -= int(cur);
      dst[i] = uint8_t(predicted);
      prevDelta = int8_t(uint8_t(predicted - int(prevByte)));
      prevByte = uint8_t(predicted);
      int d = int(int8_t(uint8_t(cur))) * 8;
      dif[0] += std::abs(d);
      dif[1] += std::abs(d - d1);
      dif[2] += std::abs(d + d1);
      dif[3] += std::abs(d - d2);
      dif[4] += std::abs(d + d2);
      dif[5] += std::abs(d - d3);
      dif[6] += std::abs(d + d3);
      if ((count & 0x1f) == 0) {
        uint32_t minDif = dif[0], best = 0;
        dif[0] = 0;
        for (uint32_t j = 1; j < 7; ++j) {
          if (dif[j] < minDif) {
            minDif = dif[j];
            best = j;
          }
          dif[j] = 0;
        }
        switch (best) {
          case 1:
            if (k1 >= -16) --k1;
            break;
          case 2:
            if (k1 < 16) ++k1;
            break;
          case 3:
            if (k2 >= -16) --k2;
            break;
          case 4:
            if (k2 < 16) ++k2;
            break;
          case 5:
            if (k3 >= -16) --k3;
            break;
          case 6:
            if (k3 < 16) ++k3;
            break;
          default:
            break;
        }
      }
    }
  }
}

}  // namespace qm::engines::rar
