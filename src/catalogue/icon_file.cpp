#include "catalogue/icon_file.h"

#include <cstdint>

namespace qm::catalogue {

namespace {
uint32_t Le(std::string_view d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<size_t>(i)]);
  return v;
}
}  // namespace

std::optional<IconImage> PickIconImage(std::string_view ico, int pixels) {
  if (ico.size() < 6 || Le(ico, 0, 2) != 0 || Le(ico, 2, 2) != 1) return std::nullopt;
  const size_t count = Le(ico, 4, 2);
  if (count == 0 || ico.size() < 6 + count * 16) return std::nullopt;
  std::optional<IconImage> best;
  int bestBits = -1;
  auto score = [&](int w) {  // lower is better: exact, then smallest larger, then largest
    if (w == pixels) return 0;
    if (w > pixels) return 1 + (w - pixels);
    return 100000 + (pixels - w);
  };
  for (size_t i = 0; i < count; ++i) {
    size_t e = 6 + i * 16;
    int w = static_cast<unsigned char>(ico[e]);
    int h = static_cast<unsigned char>(ico[e + 1]);
    if (w == 0) w = 256;
    if (h == 0) h = 256;
    int bits = static_cast<int>(Le(ico, e + 6, 2));
    size_t size = Le(ico, e + 8, 4);
    size_t offset = Le(ico, e + 12, 4);
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) continue;
    IconImage img{offset, size, w, h};
    if (!best || score(w) < score(best->width) ||
        (score(w) == score(best->width) && bits > bestBits)) {
      best = img;
      bestBits = bits;
    }
  }
  return best;
}

}  // namespace qm::catalogue
