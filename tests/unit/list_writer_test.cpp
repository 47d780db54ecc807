#include "list_writer.h"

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

// Names longer than the reader's window, through real files: the name is
// cut at its first unprintable byte or zero byte wherever that lies, on
// either side of the window's edge too, and the next symbol follows.
TEST(write_variable_list, LongNamesThroughAFile) {
  using namespace std::string_literals;
  const std::string name = letters(200000);
  const std::string next = "0000ef01,next(2),0\r\n";
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{100}, std::size_t{65000}, std::size_t{65535},
        std::size_t{65536}, std::size_t{70000}, std::size_t{131072}, name.size() - 1}) {
    for (const char stop : {'\t', '\x80', '\0'}) {
      std::string cut = name;
      cut[at] = stop;
      const std::string map =
          map_with_symbols({symbol_line("FEF00", cut), symbol_line("FEF01", "next")});
      // A zero byte in column 31 leaves a line too short for a symbol.
      const std::string first =
          stop == '\0' && at == 0 ? "" : "0000ef00," + name.substr(0, at) + "(0),0\r\n";
      EXPECT_EQ(first + next, testing::convert_through_files(map))
          << at << " " << static_cast<int>(stop);
    }
  }
  EXPECT_EQ("0000ef00," + name + "(0),0\r\n" + next,
            testing::convert_through_files(
                map_with_symbols({symbol_line("FEF00", name), symbol_line("FEF01", "next")})));
}

// The map's last line without a line end, through a real file: behind its
// last bytes the reader's buffer still holds bytes of the read before, here
// the letters of long names, and the name ends with the map all the same.
TEST(write_variable_list, LastNameWithoutLineEndThroughAFile) {
  // Names outside the window fill the first read.
  const std::vector<std::string> filler(70, symbol_line("00100", letters(1000)));
  for (const std::size_t tail :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
    std::string map = map_with_symbols(filler) + symbol_line("00200", std::string(tail, 'p'));
    map += symbol_line("FEF00", "last");
    map.resize(map.size() - 2);  // no CR LF
    EXPECT_EQ("0000ef00,last(2),0\r\n", testing::convert_through_files(map)) << tail;
    EXPECT_EQ("0000ef00,last(2),0\r\n", testing::convert_through_files(map, "other\r\n")) << tail;
    EXPECT_EQ("", testing::convert_through_files(map, "other\r\nlast")) << tail;
  }
}

// The exclusion line must equal the whole name with its line end.
TEST(exclusions, MatchWholeLinesByteForByte) {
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

// Exclusion lines longer than the reader's window, and last lines without
// a line end, read from memory and through files alike.
TEST(exclusions, LongAndUnendedLinesInMemoryAndFromAFile) {
  const std::string long_a = letters(200000);
  const std::string long_b = std::string(200000, 'b');
  const struct {
    std::string map;
    std::string exclusions;
    std::string list;
  } cases[] = {
      {map_with_symbols({symbol_line("FEF00", long_a), symbol_line("FEF01", long_b),
                         symbol_line("FEF02", "kept")}),
       long_a + "\r\n" + long_b + "\r\n", "0000ef02,kept(2),0\r\n"},
      {map_with_symbols({symbol_line("FEF00", long_b), symbol_line("FEF01", "kept")}),
       long_a + "\n" + long_b, "0000ef00," + long_b + "(0),0\r\n0000ef01,kept(2),0\r\n"},
      // A CR before the last byte is no line end: "mode\r\r" names no "mode".
      {map_with_symbols({symbol_line("FEF00", "mode"), symbol_line("FEF01", "kept")}),
       "other\nmode\r\r", "0000ef00,mode(0),0\r\n0000ef01,kept(2),0\r\n"},
      {map_with_symbols(
           {symbol_line("FEF00", "kept"), std::string(BLANK_PREFIX) + "FEF01    _mode\r\r"}),
       "mode\r\r", "0000ef00,kept(0),0\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.list, convert(c.map, c.exclusions)) << c.exclusions.substr(0, 20);
    EXPECT_EQ(c.list, testing::convert_through_files(c.map, c.exclusions))
        << c.exclusions.substr(0, 20);
  }
}

TEST(exclusions, OneLineDropsEverySymbolOfThatName) {
  const std::string map = map_with_symbols(
      {symbol_line("FEF00", "twin"), symbol_line("FEF01", "keep"), symbol_line("FEF02", "twin")});
  EXPECT_EQ("0000ef01,keep(0),0\r\n", convert(map, "twin\r\n"));
}

TEST(ExclusionSet, KeepsEveryLineAsRead) {
  const ExclusionSet set = testing::exclusion_set_of("a\r\n\r\n\nb\na\nlast");
  EXPECT_EQ(6u, set.count());
  for (const char* entry : {"a\n", "\n", "b\n", "last"}) {
    EXPECT_TRUE(set.contains(entry)) << entry;
  }
  EXPECT_FALSE(set.contains("a"));
  EXPECT_FALSE(set.contains("last\n"));
}

std::string list_line(std::uint32_t address, std::string_view name, int size_code) {
  std::string list;
  TextWriter writer(list);
  write_list_line(writer, address, name, size_code);
  EXPECT_TRUE(writer.flush());
  return list;
}

TEST(write_list_line, AddressNameAndTail) {
  const struct {
    std::uint32_t address;
    std::string name;
    int size_code;
    std::string line;
  } cases[] = {
      {0xFEF00, "counter\n", 0, "0000ef00,counter(0),0\r\n"},
      {0xF0000, "first\n", 3, "00000000,first(3),0\r\n"},
      {0xFFFFF, "last", 2, "0000ffff,last(2),0\r\n"},
      {0xFABCD, "x\n", 5, "0000abcd,x(5),0\r\n"},
      {0x12345, "outside\n", 3, "00002345,outside(3),0\r\n"},
      {0xFEF00, "\n", 3, "0000ef00,(3),0\r\n"},
      {0xFEF00, "", 3, "0000ef00,(3),0\r\n"},
      {0xFEF00, "a,b c\x7f~\n", 3, "0000ef00,a,b c\x7f~(3),0\r\n"},
      // The name ends at its first byte below 0x20 or from 0x80, also in
      // the middle or at the end of a word of eight.
      {0xFEF00, "1234567\x80", 3, "0000ef00,1234567(3),0\r\n"},
      {0xFEF00, "12345678\x1f", 3, "0000ef00,12345678(3),0\r\n"},
      {0xFEF00, "123456789\tz", 3, "0000ef00,123456789(3),0\r\n"},
      {0xFEF00, "abcdefghijklmnop\r\n", 3, "0000ef00,abcdefghijklmnop(3),0\r\n"},
      {0xFEF00, "abcdefghijklmnopq", 3, "0000ef00,abcdefghijklmnopq(3),0\r\n"},
      {0xFEF00, "sjis\x82\xA0more", 3, "0000ef00,sjis(3),0\r\n"},
      // Codes that no map gives are still written as numbers.
      {0xFEF00, "n", -128, "0000ef00,n(-128),0\r\n"},
      {0xFEF00, "n", 10, "0000ef00,n(10),0\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, list_line(c.address, c.name, c.size_code)) << c.name;
  }
}

// Names longer than the writer's room for one line go in parts, cut at the
// first failing byte wherever it lies.
TEST(write_list_line, LongNamesInParts) {
  for (const std::size_t length : {std::size_t{4000}, std::size_t{4096}, std::size_t{100000}}) {
    const std::string name(length, 'n');
    EXPECT_EQ("0000ef00," + name + "(3),0\r\n", list_line(0xFEF00, name + "\n", 3));
    for (const std::size_t cut : {std::size_t{0}, length / 2, length - 1}) {
      std::string with_stop = name;
      with_stop[cut] = '\t';
      EXPECT_EQ("0000ef00," + name.substr(0, cut) + "(0),0\r\n", list_line(0xFEF00, with_stop, 0))
          << length << " " << cut;
    }
  }
}

}  // namespace
}  // namespace tarvok
