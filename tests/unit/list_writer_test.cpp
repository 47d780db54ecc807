#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A name the writer splits into pieces, each formatted in place in one
// reserve of the output buffer: the size of a piece, as write_line()
// computes it from the room left beside the address field and the tail.
constexpr std::size_t NAME_PIECE = TextWriter::MAX_RESERVE - 9 - 8 - 12;

// Printable bytes that differ from one position to the next, so that a
// piece written twice or out of place shows.
std::string letters(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>('a' + i % 26);
  }
  return text;
}

TEST(write_variable_list, NameIsWrittenUpToItsFirstUnprintableByte) {
  struct Case {
    std::string name;
    std::string written;
  };
  std::vector<Case> cases = {
      {"trailing  ", "trailing  "},
      {"tab\tmore", "tab"},
      {"lone\rcr", "lone"},
      {"sjis\x82\xA0", "sjis"},
      {"del\x7f", "del\x7f"},
      {"", ""},
      {"a,b", "a,b"},
      // The edges of the printable test: 0x1F stops, 0x20 passes.
      {"us\x1f"
       "after",
       "us"},
      {"\x1f", ""},
      {"sp ace", "sp ace"},
      {"hi\x80", "hi"},
  };
  // Names of eight bytes and more are tested a word at a time, the last
  // bytes as one word that overlaps the word before: each edge byte at
  // each position of such a name (its line end is one byte more).
  for (const std::size_t size : {std::size_t{8}, std::size_t{10}, std::size_t{20}}) {
    const std::string name = letters(size);
    for (std::size_t at = 0; at < size; ++at) {
      for (const char edge : {'\x1f', '\x20', '\x7f', '\x80'}) {
        std::string edged = name;
        edged[at] = edge;
        const bool stops = edge == '\x1f' || edge == '\x80';
        cases.push_back({edged, stops ? name.substr(0, at) : edged});
      }
    }
  }
  // A name too long for one piece: an unprintable byte in the middle, on
  // either side of each boundary between pieces, and last.
  const std::string long_name = letters(3 * NAME_PIECE + 100);
  for (const std::size_t at :
       {std::size_t{0}, NAME_PIECE / 2, NAME_PIECE - 1, NAME_PIECE, 2 * NAME_PIECE - 1,
        2 * NAME_PIECE, 3 * NAME_PIECE - 1, 3 * NAME_PIECE, long_name.size() - 1}) {
    for (const char unprintable : {'\t', '\x1f', '\x80'}) {
      std::string cut = long_name;
      cut[at] = unprintable;
      cases.push_back({cut, long_name.substr(0, at)});
    }
  }
  cases.push_back({long_name, long_name});
  for (const auto& c : cases) {
    EXPECT_EQ("0000ef00," + c.written + "(2),0\r\n",
              convert(map_with_symbols({symbol_line("FEF00", c.name)})))
        << c.name.size() << " bytes: " << c.name.substr(0, 40);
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
