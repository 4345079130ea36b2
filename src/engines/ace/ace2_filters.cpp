#include "engines/ace/ace2_filters.h"

#include <vector>

namespace qm::engines::ace {

void UndoDelta(unsigned char* data, size_t n, uint32_t dist) {
  if (dist == 0 || n == 0) return;
  // The compressor stored each of the `dist` interleaved byte lanes one after the other, as
  // differences to the previous byte of the lane.
  std::vector<unsigned char> src(data, data + n);
  size_t k = 0;
  for (uint32_t lane = 0; lane < dist; ++lane) {
    unsigned char last = 0;
    for (size_t i = lane; i < n; i += dist) {
      last = static_cast<unsigned char>(last + src[k++]);
      data[i] = last;
    }
  }
}

bool ExeOpcode(unsigned char op, uint32_t) {
  return op == 0xE8 || op == 0xE9;
}

void UndoExeOperand(unsigned char op, unsigned char b[4], uint64_t offset) {
  const uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                     static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  uint32_t r = v - static_cast<uint32_t>(offset);
  // Jumps had only the lower half of their operand rewritten.
  if (op == 0xE9) r = (v & 0xFFFF0000u) | (r & 0xFFFF);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(r >> (8 * i));
}

}  // namespace qm::engines::ace
