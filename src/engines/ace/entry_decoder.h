// Turns the packed data of one entry into its bytes: stored data, the 1.0 LZ77 method, and the
// 2.0 method, whose stream switches between modes (plain LZ77, LZ77 over delta spans or x86
// code, sound, pictures). One sliding dictionary of up to 4 MiB lives across entries, because
// entries of a solid archive refer to the bytes of those before them; every mode adds its bytes
// to it (the filtered LZ77 modes their bytes as compressed, see ace2_filters.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engines/ace/ace2_filters.h"
#include "engines/ace/ace2_pic.h"
#include "engines/ace/ace2_sound.h"
#include "engines/ace/ace_error.h"
#include "engines/ace/bit_reader.h"

namespace qm::engines::ace {

// Compression methods of the file header.
enum : uint8_t { kMethodStored = 0, kMethodLz77 = 1, kMethodBlocked = 2 };

class EntryDecoder {
 public:
  EntryDecoder();

  // Starts an entry of `size` bytes packed with `method`; `dictBits` (10 to 22) gives the
  // dictionary size it was compressed with. The distance history and the mode start afresh.
  // Throws UnsupportedMethod for a method this reader does not know.
  void BeginEntry(ByteSource* source, uint64_t size, uint8_t method, int dictBits = kMaxDictBits);

  static constexpr int kMaxDictBits = 22;
  // Produces up to `n` bytes of the entry; returns 0 once all of it was produced. Throws
  // FormatError for damaged data, UnsupportedMethod for a mode this reader does not know.
  size_t Read(unsigned char* out, size_t n);

 private:
  enum Mode : uint32_t {
    kModeLz77 = 0,
    kModeDelta = 1,
    kModeExe = 2,
    kModePic = 7,
  };
  struct Switch {
    uint32_t mode = kModeLz77;
    uint32_t deltaDist = 0;
    uint32_t deltaLength = 0;
    uint32_t exeVariant = 0;
  };
  void GrowDictionary(int bits);
  Switch ReadSwitch();
  void ReadTables();
  void ApplySwitch(const Switch& s);
  void DecodeStored(uint64_t stop);
  void DecodeLz77(uint64_t stop);
  void DecodeSound(uint64_t stop);
  void DecodePic(uint64_t stop);
  void FinishDeltaSpan();
  bool DeltaSpanComplete() const {
    return mode_ == kModeDelta && pos_ - spanStart_ >= deltaLength_;
  }
  uint64_t ReadyEnd() const;
  size_t Emit(unsigned char* out, size_t n);
  void RestoreExe(unsigned char* out, uint64_t from, size_t n);
  uint32_t ExeVariantAt(uint64_t p) const;

  // The dictionary and the stream positions in it.
  std::vector<unsigned char> dict_;
  uint32_t dictMask_ = 0;
  uint64_t pos_ = 0;         // bytes ever written into the dictionary
  uint64_t emitted_ = 0;     // of those, bytes handed out
  uint64_t entryStart_ = 0;  // position of the entry's first byte
  uint64_t entryEnd_ = 0;    // position after its last byte
  uint8_t method_ = kMethodStored;
  ByteSource* source_ = nullptr;
  std::unique_ptr<BitReader> bits_;
  uint64_t switches_ = 0;  // mode switches applied, to tell a switch from a stall

  // LZ77 symbols come in blocks: two code tables and a symbol count, then the symbols. A block
  // goes on after a sound or picture span that interrupted it.
  HuffmanTable main_;
  HuffmanTable lengths_;
  uint32_t blockLeft_ = 0;
  uint32_t recent_[4] = {0, 0, 0, 0};  // [3] is the most recent distance

  // The mode in force and where its span began.
  uint32_t mode_ = kModeLz77;
  uint64_t spanStart_ = 0;

  // Delta: the span being gathered, a switch met inside it (it takes effect at the span's
  // end), and the restored bytes of the last span until handed out.
  DeltaLayout delta_;
  uint32_t deltaLength_ = 0;
  std::optional<Switch> deltaSwitch_;
  unsigned char deltaCarry_ = 0;
  std::vector<unsigned char> deltaIn_;
  std::vector<unsigned char> deltaOut_;
  uint64_t deltaOutStart_ = 0;

  // Exe: operands are restored as bytes are handed out. A region is a run of exe spans; the
  // variant in force for each part of it, the next byte to look at, and the part of an operand
  // that did not fit into the last output.
  bool exeActive_ = false;
  uint64_t exeStart_ = 0;
  uint64_t exeEnd_ = UINT64_MAX;                         // UINT64_MAX while the region lasts
  std::vector<std::pair<uint64_t, uint32_t>> exeParts_;  // (start, variant)
  uint64_t exeNext_ = 0;
  unsigned char exePending_[4] = {0, 0, 0, 0};
  uint64_t exePendingAt_ = 0;
  int exePendingLen_ = 0;

  SoundDecoder sound_;
  PicDecoder pic_;
  uint32_t picLineLen_ = 0;   // bytes of the picture line decoded last
  uint32_t picLineDone_ = 0;  // of those, bytes already in the dictionary
};

}  // namespace qm::engines::ace
