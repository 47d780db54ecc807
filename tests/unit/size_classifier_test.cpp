#include <gtest/gtest.h>

#include <vector>

#include "converter.h"

namespace tarvok {
namespace {

std::vector<int> codes_for(const std::vector<std::uint32_t>& addresses) {
  ConversionRun run;
  for (const std::uint32_t address : addresses) {
    run.symbol_table.records.push_back(SymbolRecord{address, UNCLASSIFIED_SIZE_CODE});
  }
  run.classify_access_sizes();
  std::vector<int> codes;
  for (const SymbolRecord& record : run.symbol_table.records) {
    codes.push_back(record.size_code);
  }
  return codes;
}

TEST(classify_access_sizes, CodesFromTheDistanceToTheSuccessor) {
  const struct {
    std::vector<std::uint32_t> addresses;
    std::vector<int> codes;
  } cases[] = {
      {{}, {}},
      {{0xFEF00}, {2}},
      {{0xFEF00, 0xFEF01, 0xFEF03, 0xFEF07, 0xFEF07, 0xFEE00}, {0, 3, 5, 3, 3, 2}},
      {{0x10, 0x13, 0x1B, 0x1C}, {3, 3, 0, 2}},
      // Records outside the window count like any other.
      {{0xEFFFF, 0xF0000, 0x100000, 0x100004}, {0, 3, 5, 2}},
      {{0x00000, 0xFFFFF}, {3, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.codes, codes_for(c.addresses));
  }
}

}  // namespace
}  // namespace tarvok
