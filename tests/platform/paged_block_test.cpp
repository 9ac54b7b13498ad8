#include "platform/paged_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kandrel::platform {
namespace {

struct Pair {
  uint32_t First;
  uint32_t Second;
};

void ExpectCounted(const PagedBlock<Pair>& block, size_t count) {
  ASSERT_EQ(block.size(), count);
  for (size_t n = 0; n < count; ++n) {
    ASSERT_EQ(block[n].First, n) << n;
    ASSERT_EQ(block[n].Second, ~static_cast<uint32_t>(n)) << n;
  }
}

// A block keeps its values wherever it lies: growing from the allocator into pages of its own,
// growing and shrinking as pages, and back below the size that takes pages.
TEST(PagedBlockTest, ValuesStayAsTheBlockGrowsAndShrinksAcrossEverySize) {
  PagedBlock<Pair> block;
  for (size_t count : {size_t{1}, size_t{100}, size_t{2047}, size_t{2048}, size_t{2049},
                       size_t{50000}, size_t{200000}}) {
    SCOPED_TRACE(count);
    while (block.size() < count) {
      auto n = static_cast<uint32_t>(block.size());
      block.push_back(Pair{n, ~n});
    }
    ExpectCounted(block, count);
    EXPECT_GE(block.capacity(), count);
  }
  for (size_t count : {size_t{150000}, size_t{4096}, size_t{2048}, size_t{1000}, size_t{0}}) {
    SCOPED_TRACE(count);
    while (block.size() > count) {
      block.pop_back();
    }
    block.shrink_to_fit();
    ExpectCounted(block, count);
    EXPECT_LE(block.capacity(), count + static_cast<size_t>(sysconf(_SC_PAGESIZE)) / sizeof(Pair));
  }
  EXPECT_EQ(block.capacity(), 0u);
}

// A copy has values of its own, large or small; a move leaves the source empty.
TEST(PagedBlockTest, CopiesAreDeepAndMovesEmptyTheSource) {
  for (size_t count : {size_t{10}, size_t{100000}}) {
    SCOPED_TRACE(count);
    PagedBlock<char> text;
    for (size_t n = 0; n < count; ++n) {
      text.push_back(static_cast<char>('a' + n % 26));
    }
    PagedBlock<char> copy = text;
    copy[0] = 'X';
    AppendText(copy, "ende");
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(text.size(), count);
    EXPECT_EQ(TextOf(copy).substr(1, 3), "bcd");
    EXPECT_EQ(TextOf(copy).substr(count), "ende");
    PagedBlock<char> moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moves leave it empty
    EXPECT_EQ(moved.size(), count + 4);
    text = moved;
    EXPECT_EQ(TextOf(text), TextOf(moved));
  }
}

}  // namespace
}  // namespace kandrel::platform
