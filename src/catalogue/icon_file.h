// Choosing the image of a Windows icon file (.ico) to show at a given size.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qm::catalogue {

struct IconImage {
  size_t offset;
  size_t size;
  int width;
  int height;
};

// The image of the icon file `ico` that suits `pixels` best: that size exactly with the most
// colours, else the smallest larger one, else the largest. Nothing when the data is not a
// well-formed icon file.
std::optional<IconImage> PickIconImage(std::string_view ico, int pixels);

}  // namespace qm::catalogue
