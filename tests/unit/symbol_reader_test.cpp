#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter.h"
#include "test_support.h"

namespace tarvok {
namespace {

using testing::map_with_symbols;
using testing::read_map;
using testing::record_names;
using testing::symbol_line;

TEST(begins_with, OnlyAtTheFirstByte) {
  EXPECT_TRUE(begins_with("abcabc", "abc"));
  EXPECT_FALSE(begins_with("xxabc", "abc"));
  EXPECT_FALSE(begins_with("ab", "abc"));
  EXPECT_FALSE(begins_with("", "a"));
}

// One line after the marker: is it collected, and with which fields?
TEST(read_public_symbols, AcceptanceTestsAndFields) {
  const std::string addr(ADDR_PREFIX);
  const std::string blanks(BLANK_PREFIX);
  const struct {
    std::string line;
    bool collected;
    std::uint32_t address;
    std::string name;
  } cases[] = {
      {addr + "FEF00    _counter\r\n", true, 0xFEF00, "counter\n"},
      {blanks + "fef00    _counter\n", true, 0xFEF00, "counter\n"},
      {blanks + "FE0      _short\n", true, 0xFE0, "short\n"},
      {blanks + " FEF0    _blank_first\n", true, 0, "blank_first\n"},
      {blanks + "F0G12    _stops_at_g\n", true, 0xF0, "stops_at_g\n"},
      {blanks + "+FEF0    _sign\n", true, 0, "sign\n"},
      {blanks + "0x1F2    _prefix\n", true, 0, "prefix\n"},
      {blanks + "FFFFFF   _five_digits\n", true, 0xFFFFF, "five_digits\n"},
      {blanks + "FEF00    _trailing  \n", true, 0xFEF00, "trailing  \n"},
      {blanks + "FEF00    _tab\tmore\n", true, 0xFEF00, "tab\tmore\n"},
      {blanks + "FEF00    _\n", true, 0xFEF00, "\n"},  // exactly 32 bytes
      {blanks + "FEF00    _", false, 0, ""},           // 31 bytes
      {blanks + "FEF00    _@cstart\n", false, 0, ""},
      {blanks + "FEF00    _?T0001\n", false, 0, ""},
      {blanks + "FEF00     counter\n", false, 0, ""},
      {blanks + "FEF00    @@DATS\n", false, 0, ""},
      {"          NUMBER     00040    _BUF_SIZE\n", false, 0, ""},
      {"          addr       FEF00    _lower_case\n", false, 0, ""},
      {"main      ADDR       FEF00    _text_before\n", false, 0, ""},
      {"          ADDR      \tFEF00    _tab_in_prefix\n", false, 0, ""},
      {std::string(20, ' ') + "\tFEF00    _tab_prefix\n", false, 0, ""},
      {std::string(SYMBOL_LIST_MARKER) + "\n", false, 0, ""},
  };
  for (const auto& c : cases) {
    ConversionRun run;
    read_map(run, map_with_symbols({c.line}));
    ASSERT_EQ(c.collected ? 1u : 0u, run.symbol_table.count()) << c.line;
    if (c.collected) {
      EXPECT_EQ(c.address, run.symbol_table.records[0].address) << c.line;
      EXPECT_EQ(UNCLASSIFIED_SIZE_CODE, run.symbol_table.records[0].size_code);
      EXPECT_EQ(std::vector<std::string>{c.name}, record_names(run)) << c.line;
    }
  }
}

TEST(read_public_symbols, CollectsOnlyAfterTheFirstMarkerLine) {
  const std::string map =
      symbol_line("FE000", "before_marker") + " " + std::string(SYMBOL_LIST_MARKER) + "\r\n" +
      symbol_line("FE001", "behind_blank_marker") + std::string(SYMBOL_LIST_MARKER) +
      " trailing text\r\n" + symbol_line("FE002", "first") + symbol_line("FE002", "first") +
      "*** Local symbol list ***\r\n" + symbol_line("FE003", "local") +
      std::string(SYMBOL_LIST_MARKER) + "\r\n" + symbol_line("FE004", "after_second_marker");
  ConversionRun run;
  read_map(run, map);
  EXPECT_EQ((std::vector<std::string>{"first\n", "first\n", "local\n", "after_second_marker\n"}),
            record_names(run));
}

TEST(read_public_symbols, NoMarkerGivesNoRecords) {
  ConversionRun run;
  read_map(run, symbol_line("FEF00", "counter"));
  EXPECT_EQ(0u, run.symbol_table.count());
}

TEST(read_public_symbols, LastLineWithoutLineEnd) {
  ConversionRun run;
  read_map(run, map_with_symbols({std::string(BLANK_PREFIX) + "FEF00    _x"}));
  EXPECT_EQ(std::vector<std::string>{"x"}, record_names(run));
}

TEST(read_public_symbols, ZeroByteEndsTheLineForTestsAndCopy) {
  using namespace std::string_literals;
  ConversionRun run;
  read_map(run, map_with_symbols({std::string(BLANK_PREFIX) + "FEF00    _ab\0cd\r\n"s,
                                  std::string(BLANK_PREFIX) + "FEF\0"
                                                              "00    _cut\r\n"s,
                                  symbol_line("FEF01", "next")}));
  EXPECT_EQ((std::vector<std::string>{"ab", "next\n"}), record_names(run));
}

TEST(read_public_symbols, ReadsLinesOfAnyLength) {
  const std::string long_name(1 << 20, 'n');
  ConversionRun run;
  read_map(run, map_with_symbols({symbol_line("FEF00", long_name), symbol_line("FEF01", "b")}));
  EXPECT_EQ((std::vector<std::string>{long_name + "\n", "b\n"}), record_names(run));
}

// Through a file, whose lines pass a window of fixed size: a kept line
// longer than it is stored whole, a long line before the marker or one that
// fails the tests is passed over, and a zero byte far into a long line ends
// its name there.
TEST(read_public_symbols, LongLinesFromAFile) {
  using namespace std::string_literals;
  const std::string long_name(3 << 20, 'n');
  const std::string map =
      std::string(5 << 20, 'b') + "\r\n" + std::string(SYMBOL_LIST_MARKER) + "\r\n" +
      symbol_line("FEF00", long_name) + std::string(BLANK_PREFIX) + "FEF01    ?" + long_name +
      "\r\n" + symbol_line("FEF02", long_name + "\0"s + long_name) + symbol_line("FEF03", "short");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  std::fwrite(map.data(), 1, map.size(), file);
  std::rewind(file);
  {
    ConversionRun run;
    run.map_stream.emplace(file);
    run.read_public_symbols();
    run.extract_symbol_fields();
    EXPECT_FALSE(run.map_stream->read_failed());
    EXPECT_EQ((std::vector<std::string>{long_name + "\n", long_name, "short\n"}),
              record_names(run));
    ASSERT_EQ(3u, run.symbol_table.count());
    EXPECT_EQ(0xFEF02u, run.symbol_table.records[1].address);
  }
  std::fclose(file);
}

}  // namespace
}  // namespace tarvok
