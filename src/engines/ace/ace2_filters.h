// The 2.0 format's two filters over LZ77 output: spans of the stream that the compressor
// transformed before compressing them (bytes regrouped into lanes and stored as running
// differences; x86 call and jump operands made absolute). The dictionary keeps the stream as it
// was compressed, so later matches copy transformed bytes; only the bytes handed out are turned
// back, which is what these functions do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::engines::ace {

// ---- x86 executables

// Bytes of the operand the exe transform rewrote after the byte `op`: a call (E8) has a 32-bit
// operand, or a 16-bit one under variant 0; a jump (E9) always has its low 16 bits rewritten.
// 0 for every other byte.
int ExeOperandSize(unsigned char op, uint32_t variant);

// Turns the stored operand `b` (`size` bytes, little-endian) of the instruction whose opcode
// lies `offset` bytes into the entry back into the relative operand.
void UndoExeOperand(unsigned char* b, int size, uint64_t offset);

// ---- delta spans

// How a span of `length` bytes with byte distance `dist` is laid out: `lanes` runs of
// `laneLength` bytes each. Throws FormatError for a geometry no compressor writes (a zero
// distance or length, a lane that would be empty or a length that is not a whole number of
// lanes).
struct DeltaLayout {
  uint32_t laneLength = 0;
  uint32_t lanes = 0;
};
DeltaLayout DeltaLayoutFor(uint32_t dist, uint32_t length);

// Undoes one delta span. `in` holds the span as stored: its lanes one after another, every
// byte the difference to the byte before it, continuing from `carry` (the last byte restored
// by the previous span of the same entry, 0 at its start; updated). Writes the bytes in their
// original order to `out`; `in` and `out` do not overlap.
void UndoDelta(const unsigned char* in, const DeltaLayout& layout, unsigned char& carry,
               unsigned char* out);

}  // namespace qm::engines::ace
