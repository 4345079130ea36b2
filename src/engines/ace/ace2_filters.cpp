#include "engines/ace/ace2_filters.h"

#include "engines/ace/ace_error.h"

namespace qm::engines::ace {

int ExeOperandSize(unsigned char op, uint32_t variant) {
  if (op == 0xE8) return variant == 0 ? 2 : 4;
  if (op == 0xE9) return 2;
  return 0;
}

void UndoExeOperand(unsigned char* b, int size, uint64_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  // Only the operand's own width takes part: a 16-bit operand wraps within 16 bits.
  v -= static_cast<uint32_t>(offset);
  for (int i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

DeltaLayout DeltaLayoutFor(uint32_t dist, uint32_t length) {
  if (dist == 0 || length == 0) throw FormatError("invalid delta span");
  DeltaLayout l;
  l.laneLength = length / dist;
  if (l.laneLength == 0 || length % l.laneLength != 0) throw FormatError("invalid delta span");
  l.lanes = length / l.laneLength;
  return l;
}

void UndoDelta(const unsigned char* in, const DeltaLayout& layout, unsigned char& carry,
               unsigned char* out) {
  // The running sum goes through the stored bytes in their stored order, across lane ends;
  // byte k of lane j is byte k * lanes + j of the original.
  unsigned char last = carry;
  const unsigned char* p = in;
  for (uint32_t lane = 0; lane < layout.lanes; ++lane) {
    unsigned char* o = out + lane;
    for (uint32_t k = 0; k < layout.laneLength; ++k) {
      last = static_cast<unsigned char>(last + *p++);
      *o = last;
      o += layout.lanes;
    }
  }
  carry = last;
}

}  // namespace qm::engines::ace
