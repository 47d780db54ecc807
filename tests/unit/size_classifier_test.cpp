/*
 * Checks how a symbol's size code follows from the distance to the address after it. One test
 * covers the mapping from distance to code; the others fill a SymbolBlock with unclassified
 * symbols, classify it and read the codes back. The last symbol has no successor, so it stays
 * unclassified until the next block supplies one.
 */
#include "size_classifier.h"

#include <gtest/gtest.h>

#include <vector>

#include "converter.h"
#include "symbol_block.h"

namespace tarvok {
namespace {

TEST(size_code_for_distance, OneGivesZeroFourGivesFiveAllElseThree) {
  const struct {
    std::int32_t distance;
    int code;
  } cases[] = {
      {1, 0},   {4, 5},       {2, 3},         {0, 3},         {3, 3},       {5, 3},
      {8, 3},   {-1, 3},      {-4, 3},        {-263, 3},      {0xFFFFF, 3}, {-0xFFFFF, 3},
      {256, 3}, {0x10001, 3}, {INT32_MIN, 3}, {INT32_MAX, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, size_code_for_distance(c.distance)) << c.distance;
  }
}

std::vector<int> codes_for(const std::vector<std::uint32_t>& addresses) {
  SymbolBlock block;
  for (const std::uint32_t address : addresses) {
    block.add(address, UNCLASSIFIED_SIZE_CODE, "name\n");
  }
  classify_access_sizes(block);
  std::vector<int> codes;
  for (std::size_t i = 0; i < block.size(); ++i) {
    codes.push_back(block[i].size_code);
  }
  return codes;
}

// In the third case the distances are 1, 2, 4, 0 and -263, which give 0, 3, 5, 3 and 3. The last
// symbol keeps 2, the unclassified code.
TEST(classify_access_sizes, CodesFromTheDistanceToTheSuccessor) {
  const struct {
    std::vector<std::uint32_t> addresses;
    std::vector<int> codes;
  } cases[] = {
      {{}, {}},
      {{0xFEF00}, {2}},
      {{0xFEF00, 0xFEF01, 0xFEF03, 0xFEF07, 0xFEF07, 0xFEE00}, {0, 3, 5, 3, 3, 2}},
      {{0x10, 0x13, 0x1B, 0x1C}, {3, 3, 0, 2}},
      // Symbols outside the window count like any other.
      {{0xEFFFF, 0xF0000, 0x100000, 0x100004}, {0, 3, 5, 2}},
      {{0x00000, 0xFFFFF}, {3, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.codes, codes_for(c.addresses));
  }
}

// The last symbol of a block is coded in the next block, where it comes
// first, from that block's first new symbol.
TEST(classify_access_sizes, LastSymbolWaitsForTheNextBlock) {
  SymbolBlock block;
  block.add(0xFEF00, UNCLASSIFIED_SIZE_CODE, "a\n");
  block.add(0xFEF01, UNCLASSIFIED_SIZE_CODE, "waiting\n");
  classify_access_sizes(block);
  EXPECT_EQ(0, block[0].size_code);
  EXPECT_EQ(UNCLASSIFIED_SIZE_CODE, block[1].size_code);
  block.keep_only_last();
  ASSERT_EQ(1u, block.size());
  EXPECT_EQ("waiting\n", block.name(block[0]));
  // The carried symbol is at 0xFEF01, so the distance is 4 and its code becomes 5.
  block.add(0xFEF05, UNCLASSIFIED_SIZE_CODE, "next\n");
  classify_access_sizes(block);
  EXPECT_EQ(5, block[0].size_code);
  EXPECT_EQ("next\n", block.name(block[1]));
}

}  // namespace
}  // namespace tarvok
