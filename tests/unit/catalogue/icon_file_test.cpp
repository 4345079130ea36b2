#include "catalogue/icon_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::catalogue {
namespace {

struct Entry {
  int size;
  int bits;
  std::string data;
};

std::string IconFile(const std::vector<Entry>& entries) {
  std::string out;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(0, 2);
  put(1, 2);
  put(static_cast<uint32_t>(entries.size()), 2);
  size_t offset = 6 + entries.size() * 16;
  for (const Entry& e : entries) {
    put(static_cast<uint32_t>(e.size == 256 ? 0 : e.size), 1);
    put(static_cast<uint32_t>(e.size == 256 ? 0 : e.size), 1);
    put(0, 2);
    put(1, 2);
    put(static_cast<uint32_t>(e.bits), 2);
    put(static_cast<uint32_t>(e.data.size()), 4);
    put(static_cast<uint32_t>(offset), 4);
    offset += e.data.size();
  }
  for (const Entry& e : entries) out += e.data;
  return out;
}

TEST(PickIconImage, PrefersTheExactSizeWithMostColours) {
  std::string ico = IconFile({{32, 32, "A"}, {16, 8, "BB"}, {16, 32, "CCC"}, {48, 32, "D"}});
  auto img = PickIconImage(ico, 16);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(ico.substr(img->offset, img->size), "CCC");
}

TEST(PickIconImage, FallsBackToTheNearestLargerThenTheLargest) {
  std::string larger = IconFile({{256, 32, "big"}, {32, 32, "mid"}});
  EXPECT_EQ(PickIconImage(larger, 16)->width, 32);
  std::string smaller = IconFile({{8, 32, "s8"}, {12, 32, "s12"}});
  EXPECT_EQ(PickIconImage(smaller, 16)->width, 12);
}

TEST(PickIconImage, RejectsMalformedFiles) {
  EXPECT_FALSE(PickIconImage("", 16));
  EXPECT_FALSE(PickIconImage(std::string("\0\0\2\0\1\0", 6), 16));  // a cursor file
  std::string truncated = IconFile({{16, 32, "data"}});
  truncated.resize(truncated.size() - 2);
  EXPECT_FALSE(PickIconImage(truncated, 16));
  EXPECT_FALSE(PickIconImage(IconFile({}), 16));
}

}  // namespace
}  // namespace qm::catalogue
