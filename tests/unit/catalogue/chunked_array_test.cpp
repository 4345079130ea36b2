#include "catalogue/chunked_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm::catalogue {
namespace {

std::vector<int> Items(const ChunkedArray<int>& a) {
  return {a.begin(), a.end()};
}

// Enough elements to fill more than one chunk.
ChunkedArray<int> Counted(int n) {
  ChunkedArray<int> a;
  for (int i = 0; i < n; ++i) a.push_back(i);
  return a;
}

// Elements span chunks; copies are independent; an array moved from is empty and takes new
// elements (its size must not outlive the chunks it gave away).
TEST(ChunkedArray, CopiesMovesAndShrinksAcrossChunks) {
  const int n = 40000;  // 16,384 ints per chunk
  ChunkedArray<int> a = Counted(n);
  ASSERT_EQ(a.size(), static_cast<size_t>(n));
  EXPECT_EQ(a[n - 1], n - 1);
  EXPECT_EQ(a[16384], 16384);

  ChunkedArray<int> copy = a;
  copy[0] = -1;
  EXPECT_EQ(a[0], 0);

  ChunkedArray<int> moved = std::move(a);
  EXPECT_EQ(moved.size(), static_cast<size_t>(n));
  EXPECT_EQ(moved.back(), n - 1);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state moved from is specified
  a.push_back(7);
  EXPECT_EQ(Items(a), std::vector<int>{7});

  copy = std::move(moved);
  EXPECT_EQ(copy[0], 0);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)

  copy.shrink(3);
  EXPECT_EQ(Items(copy), (std::vector<int>{0, 1, 2}));
  copy.push_back(9);
  EXPECT_EQ(Items(copy), (std::vector<int>{0, 1, 2, 9}));
}

}  // namespace
}  // namespace qm::catalogue
