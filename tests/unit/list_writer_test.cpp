#include <gtest/gtest.h>

#include <string>

#include "converter.h"
#include "test_support.h"

namespace tarvok {
namespace {

using testing::convert;
using testing::map_with_symbols;
using testing::symbol_line;

const std::string worked_example_map = map_with_symbols({
    symbol_line("0A000", "init_data"),
    symbol_line("FEF00", "counter", ADDR_PREFIX),
    symbol_line("FEF01", "mode"),
    symbol_line("FEF04", "total"),
});

TEST(write_variable_list, WorkedExample) {
  EXPECT_EQ("0000ef00,counter(0),0\r\n0000ef01,mode(3),0\r\n0000ef04,total(2),0\r\n",
            convert(worked_example_map));
  EXPECT_EQ("0000ef00,counter(0),0\r\n0000ef04,total(2),0\r\n",
            convert(worked_example_map, "mode\r\n"));
}

TEST(write_variable_list, AddressWindowAndHexDigits) {
  const std::string map = map_with_symbols({
      symbol_line("EFFFF", "below"),
      symbol_line("F0000", "first"),
      symbol_line("FABCD", "lower_case"),
      symbol_line("FFFFF", "last"),
      symbol_line("00000", "zero"),
  });
  EXPECT_EQ("00000000,first(3),0\r\n0000abcd,lower_case(3),0\r\n0000ffff,last(3),0\r\n",
            convert(map));
}

TEST(write_variable_list, EmptyListsAreEmptyFiles) {
  EXPECT_EQ("", convert(""));
  EXPECT_EQ("", convert(map_with_symbols({symbol_line("01234", "code")})));
  EXPECT_EQ("", convert(map_with_symbols({symbol_line("FEF00", "a"), symbol_line("FEF01", "b")}),
                        "b\na\n"));
}

TEST(write_variable_list, NameIsWrittenUpToItsFirstUnprintableByte) {
  const struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"trailing  ", "trailing  "},
      {"tab\tmore", "tab"},
      {"lone\rcr", "lone"},
      {"sjis\x82\xA0", "sjis"},
      {"del\x7f", "del\x7f"},
      {"", ""},
      {"a,b", "a,b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ("0000ef00," + c.written + "(2),0\r\n",
              convert(map_with_symbols({symbol_line("FEF00", c.name)})))
        << c.name;
  }
}

// The exclusion line must equal the whole name with its line end.
TEST(is_excluded, MatchesWholeLinesByteForByte) {
  const struct {
    std::string map_line;
    std::string exclusions;
    bool excluded;
  } cases[] = {
      {symbol_line("FEF00", "mode"), "mode\n", true},
      {symbol_line("FEF00", "mode"), "mode\r\n", true},
      {symbol_line("FEF00", "mode"), "other\nmode", false},  // no line end
      {std::string(BLANK_PREFIX) + "FEF00    _mode", "mode", true},
      {symbol_line("FEF00", "mode"), "Mode\n", false},
      {symbol_line("FEF00", "mode"), "_mode\n", false},
      {symbol_line("FEF00", "mode"), "mode \n", false},
      {symbol_line("FEF00", "mod"), "mode\n", false},
      {symbol_line("FEF00", "mode  "), "mode\n", false},
      {symbol_line("FEF00", "mode  "), "mode  \n", true},
      {symbol_line("FEF00", "tab\tx"), "tab\n", false},
      {symbol_line("FEF00", "tab\tx"), "tab\tx\n", true},
      {symbol_line("FEF00", ""), "\n", true},
      {symbol_line("FEF00", "mode"), "\n", false},
      {symbol_line("FEF00", "mode"), "", false},
  };
  for (const auto& c : cases) {
    const std::string list = convert(map_with_symbols({c.map_line}), c.exclusions);
    EXPECT_EQ(c.excluded, list.empty()) << c.map_line << " / " << c.exclusions;
  }
}

TEST(is_excluded, OneLineDropsEveryRecordOfThatName) {
  const std::string map = map_with_symbols(
      {symbol_line("FEF00", "twin"), symbol_line("FEF01", "keep"), symbol_line("FEF02", "twin")});
  EXPECT_EQ("0000ef01,keep(0),0\r\n", convert(map, "twin\r\n"));
}

TEST(load_exclusion_list, KeepsEveryLineAsRead) {
  ConversionRun run;
  run.exclusion_stream.emplace("a\r\n\r\n\nb\na\nlast");
  run.load_exclusion_list();
  EXPECT_EQ(6u, run.exclusion_list.count);
  for (const char* entry : {"a\n", "\n", "b\n", "last"}) {
    EXPECT_TRUE(run.is_excluded(entry)) << entry;
  }
  EXPECT_FALSE(run.is_excluded("a"));
  EXPECT_FALSE(run.is_excluded("last\n"));
}

}  // namespace
}  // namespace tarvok
