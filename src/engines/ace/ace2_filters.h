// The 2.0 format's filters: spans of the LZ77 output that the compressor transformed first
// (byte deltas over a fixed distance, x86 call/jump operands made absolute) are turned back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::engines::ace {

struct FilterMode {
  enum Kind { kNone, kDelta, kExe } kind = kNone;
  uint32_t deltaDist = 0;   // delta: distance between related bytes
  uint32_t length = 0;      // delta: bytes the span covers
  uint32_t exeVariant = 0;  // exe: which opcodes carry translated operands
};

// Undoes the delta transform of `n` bytes in place.
void UndoDelta(unsigned char* data, size_t n, uint32_t dist);

// Whether `op` starts an instruction whose operand the exe transform rewrote.
bool ExeOpcode(unsigned char op, uint32_t variant);
// Turns the stored absolute operand `b` (little-endian) of the instruction `op` at `offset`
// in the entry back into the relative one.
void UndoExeOperand(unsigned char op, unsigned char b[4], uint64_t offset);

}  // namespace qm::engines::ace
