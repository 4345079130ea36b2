// The ACE LZ77 decoder: Huffman-coded literals, lengths and distances over a sliding
// dictionary of up to 4 MiB, with the four most recent distances reusable by short codes.
// Version 2.0 streams may switch modes inside the stream; the modes that post-process the
// LZ77 output (delta, x86 executables) are undone in the dictionary through ace2_filters.h,
// so later matches copy the restored bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engines/ace/ace2_filters.h"
#include "engines/ace/ace_error.h"
#include "engines/ace/bit_reader.h"

namespace qm::engines::ace {

class Lz77Decoder {
 public:
  Lz77Decoder();

  // Starts an entry; `version2` allows the mode switches of the 2.0 format, `dictBits` (10
  // to 22) gives the dictionary size the entry was compressed with. The dictionary
  // keeps the output of earlier entries, which solid entries refer to; other entries never
  // do (a damaged one that does reads stale bytes and fails its checksum). The recent
  // distances start empty for every entry.
  void BeginEntry(ByteSource* source, uint64_t size, bool version2, int dictBits = kMaxDictBits);

  static constexpr int kMaxDictBits = 22;
  // Produces up to `n` bytes of the entry; returns 0 once all of it was produced.
  size_t Read(unsigned char* out, size_t n);

 private:
  void ReadTables();
  void DecodeSymbols();
  void SwitchMode();
  void EndSpan();
  void RunExeFilter(uint64_t upTo);
  uint64_t ReadyLimit() const;
  // Runs `fn(pointer, length, offset)` over the dictionary range [from, to) in contiguous
  // pieces.
  template <typename Fn>
  void ForRange(uint64_t from, uint64_t to, Fn fn);

  void GrowDictionary(int bits);

  std::vector<unsigned char> dict_;
  uint32_t dictMask_ = 0;
  uint64_t pos_ = 0;                   // bytes ever written into the dictionary
  uint64_t emitted_ = 0;               // of those, bytes handed out
  uint32_t recent_[4] = {0, 0, 0, 0};  // [3] is the most recent distance
  std::unique_ptr<BitReader> bits_;
  HuffmanTable main_;
  HuffmanTable lengths_;
  uint32_t blockLeft_ = 0;
  uint64_t entryStart_ = 0;  // dictionary position of the entry's first byte
  uint64_t entryEnd_ = 0;    // dictionary position after its last byte
  bool version2_ = false;

  // The 2.0 mode in force and the span it covers.
  FilterMode mode_;
  uint64_t spanStart_ = 0;
  uint64_t spanEnd_ = 0;  // delta: where the span ends
  uint64_t exeDone_ = 0;  // exe: bytes before this are restored
};

}  // namespace qm::engines::ace
