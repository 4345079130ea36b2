#include "engines/ace/bit_reader.h"

#include <algorithm>
#include <numeric>

namespace qm::engines::ace {

uint32_t BitReader::NextWord() {
  if (len_ - pos_ < 4 && !ended_) {
    // Keep the unread tail and top the buffer up.
    size_t keep = len_ - pos_;
    for (size_t i = 0; i < keep; ++i) buf_[i] = buf_[pos_ + i];
    pos_ = 0;
    len_ = keep;
    while (len_ < sizeof(buf_)) {
      size_t got = source_->Read(buf_ + len_, sizeof(buf_) - len_);
      if (got == 0) {
        ended_ = true;
        break;
      }
      len_ += got;
    }
  }
  unsigned char b[4] = {0, 0, 0, 0};
  size_t have = std::min<size_t>(4, len_ - pos_);
  if (have == 0) {
    // Decoders may look a little past the end, never read far beyond it.
    if (++wordsPastEnd_ > 4) throw FormatError("compressed data ends early");
  }
  for (size_t i = 0; i < have; ++i) b[i] = buf_[pos_ + i];
  pos_ += have;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void BitReader::Refill() {
  while (avail_ <= 32) {
    uint64_t w = NextWord();
    window_ |= w << (32 - avail_);
    avail_ += 32;
  }
}

namespace {

// The order in which ACE hands out codes is that of a particular partition sort of the
// widths, largest first; symbols of equal width end up in the order this sort leaves them,
// which is part of the format. The sort partitions around the last element of a range,
// exchanging from both ends, and settles two-element ranges with a single comparison.
class WidthSorter {
 public:
  WidthSorter(std::vector<uint8_t>& key, std::vector<int>& sym) : key_(key), sym_(sym) {}

  void Sort(int lo, int hi) {
    const uint8_t pivot = key_[hi];
    int a = lo;
    int b = hi;
    do {
      while (key_[a] > pivot) ++a;
      while (key_[b] < pivot) --b;
      if (a <= b) Exchange(a++, b--);
    } while (a < b);
    Settle(lo, b);
    Settle(a, hi);
  }

 private:
  void Settle(int lo, int hi) {
    if (lo >= hi) return;
    if (hi - lo > 1) {
      Sort(lo, hi);
    } else if (key_[lo] < key_[hi]) {
      Exchange(lo, hi);
    }
  }
  void Exchange(int i, int j) {
    std::swap(key_[i], key_[j]);
    std::swap(sym_[i], sym_[j]);
  }

  std::vector<uint8_t>& key_;
  std::vector<int>& sym_;
};

}  // namespace

void HuffmanTable::Build(const uint8_t* widths, int count, int maxWidth) {
  if (count <= 0) throw FormatError("empty code");
  maxWidth_ = maxWidth;
  widths_.assign(widths, widths + count);
  for (uint8_t w : widths_) {
    if (w > maxWidth) throw FormatError("code width out of range");
  }
  std::vector<uint8_t> key(widths_);
  std::vector<int> sym(static_cast<size_t>(count));
  std::iota(sym.begin(), sym.end(), 0);
  if (count > 1) WidthSorter(key, sym).Sort(0, count - 1);
  int used = 0;
  while (used < count && key[used] != 0) ++used;
  if (used < 2) {
    // A code with a single symbol still spends one bit on it.
    widths_[sym[0]] = 1;
    used = 1;
  }
  const size_t size = size_t{1} << maxWidth;
  table_.assign(size, kInvalid);
  size_t pos = 0;
  // Shortest codes first: walk the sorted list from its end.
  for (int k = used - 1; k >= 0; --k) {
    const int s = sym[k];
    const size_t span = size >> widths_[s];
    if (pos + span > size) throw FormatError("over-subscribed code");
    std::fill(table_.begin() + static_cast<std::ptrdiff_t>(pos),
              table_.begin() + static_cast<std::ptrdiff_t>(pos + span), static_cast<uint16_t>(s));
    pos += span;
  }
}

void ReadCodeWidths(BitReader& bits, int maxWidth, int maxSymbol, HuffmanTable& table) {
  constexpr int kWidthOfWidths = 7;
  int last = static_cast<int>(bits.Get(9));
  if (last > maxSymbol) last = maxSymbol;
  const int lower = static_cast<int>(bits.Get(4));
  const int upper = static_cast<int>(bits.Get(4));
  uint8_t ww[16];
  for (int i = 0; i <= upper; ++i) ww[i] = static_cast<uint8_t>(bits.Get(3));
  HuffmanTable widthCode;
  widthCode.Build(ww, upper + 1, kWidthOfWidths);

  std::vector<uint8_t> w(static_cast<size_t>(maxSymbol) + 1, 0);
  int j = 0;
  while (j <= last) {
    int c = widthCode.Decode(bits);
    if (c < upper) {
      w[j++] = static_cast<uint8_t>(c);
    } else {
      int run = static_cast<int>(bits.Get(4)) + 4;
      while (run-- > 0 && j <= last) w[j++] = 0;
    }
  }
  if (upper > 0) {
    for (int i = 1; i <= last; ++i) w[i] = static_cast<uint8_t>((w[i] + w[i - 1]) % upper);
  }
  for (int i = 0; i <= last; ++i) {
    if (w[i] != 0) w[i] = static_cast<uint8_t>(w[i] + lower);
  }
  // Only the widths actually stored take part in the ordering.
  table.Build(w.data(), last + 1, maxWidth);
}

}  // namespace qm::engines::ace
