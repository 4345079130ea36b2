// PPMd variant H model with the range decoder of the RAR 3.x format.
#pragma once

#include <cstdint>

#include "engines/rar/bit_input.h"

namespace qm::engines::rar {

class Ppmd7 {
 public:
  Ppmd7();
  ~Ppmd7();
  Ppmd7(const Ppmd7&) = delete;
  Ppmd7& operator=(const Ppmd7&) = delete;

  // Allocates `memBytes` for the model and starts it with `maxOrder`. False on failure.
  bool Start(uint32_t memBytes, unsigned maxOrder);
  bool Started() const { return started_; }
  // Starts the range decoder on the next four bytes of `in`.
  void InitDecoder(BitInput& in);
  // Next byte, or -1 on a decoding error.
  int DecodeSymbol(BitInput& in);

 private:
  struct Impl;
  Impl* impl_;
  bool started_ = false;
};

}  // namespace qm::engines::rar
