#include "page_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace tarvok {
namespace {

// Every byte asked for is there (the sanitizer build sees a block that ends
// short of them), and a block of a large page or more starts on one.
TEST(PageBlock, HoldsTheSizeAskedForAlignedWhenLarge) {
  constexpr std::size_t LARGE = PageBlock::LARGE_PAGE;
  const struct {
    std::size_t size;
    bool aligned;
  } cases[] = {
      {1, false},    {4096, false},     {LARGE - 1, false},
      {LARGE, true}, {LARGE + 1, true}, {3 * LARGE + 5, true},
  };
  for (const auto& c : cases) {
    PageBlock block(c.size);
    ASSERT_NE(block.get(), nullptr) << c.size;
    std::memset(block.get(), 0x5A, c.size);
    EXPECT_EQ(block.get()[c.size - 1], 0x5A) << c.size;
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % LARGE, 0u) << c.size;
    }
  }
}

// Moving a block keeps its bytes where they are: the store and the table
// hold addresses into them.
TEST(PageBlock, MovingKeepsTheBytesInPlace) {
  for (const std::size_t size : {std::size_t{100}, 2 * PageBlock::LARGE_PAGE}) {
    PageBlock first(size);
    char* const bytes = first.get();
    PageBlock second = std::move(first);
    EXPECT_EQ(second.get(), bytes) << size;
  }
}

}  // namespace
}  // namespace tarvok
