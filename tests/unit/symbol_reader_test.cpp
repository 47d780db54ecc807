/*
 * Checks how the text of a map becomes symbols. Lines count only after one that begins with the
 * marker; each is then tested by its fixed columns, and its address and name are taken out. The
 * whole-map tests go through collect(), which reads block after block while the scan state and the
 * last symbol carry over. Most maps are read from memory, the last one from a file.
 */
#include "symbol_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter.h"
#include "test_support.h"

namespace tarvok {
namespace {

using testing::map_with_symbols;
using testing::symbol_line;

TEST(begins_with, OnlyAtTheFirstByte) {
  EXPECT_TRUE(begins_with("abcabc", "abc"));
  EXPECT_FALSE(begins_with("xxabc", "abc"));
  EXPECT_FALSE(begins_with("ab", "abc"));
  EXPECT_FALSE(begins_with("", "a"));
}

// One line after the marker: is it a symbol line, and with which fields?
TEST(is_symbol_line, AcceptanceTestsAndFields) {
  const std::string addr(ADDR_PREFIX);
  const std::string blanks(BLANK_PREFIX);
  // The prefix takes 21 bytes, the address the next five, and the underscore is byte 31, so a line
  // needs 32 bytes to have anything after it. The address ends at the first character that is no
  // hex digit: "F0G12" gives 0xF0, "0x1F2" gives 0, and the sixth F of "FFFFFF" is not read.
  const struct {
    std::string line;
    bool collected;
    std::uint32_t address;
    std::string name;
  } cases[] = {
      {addr + "FEF00    _counter\n", true, 0xFEF00, "counter\n"},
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
      {blanks + "FEF00    _x", true, 0xFEF00, "x"},    // no line end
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
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    // An assertion that stops the test, so that fields are taken only from a line whose acceptance
    // came out as expected.
    ASSERT_EQ(c.collected, is_symbol_line(c.line)) << c.line;
    if (c.collected) {
      const SymbolFields fields = extract_symbol_fields(c.line);
      EXPECT_EQ(c.address, fields.address) << c.line;
      EXPECT_EQ(c.name, fields.name) << c.line;
    }
  }
}

struct Collected {
  std::uint32_t address;
  std::string name;
  int size_code;
  bool operator==(const Collected& other) const {
    return address == other.address && name == other.name && size_code == other.size_code;
  }
};
// Lets the test framework print a mismatch readably, with addresses in hex as in the map.
std::ostream& operator<<(std::ostream& out, const Collected& symbol) {
  return out << std::hex << symbol.address << " " << symbol.name << " " << symbol.size_code;
}

// Every symbol read_public_symbols() collects from `map`, block by block.
std::vector<Collected> collect(LineReader& map) {
  std::vector<Collected> symbols;
  SymbolBlock block;
  // Kept outside the loop because the marker is met once: later blocks must go on collecting
  // without seeing it again.
  ScanState state = ScanState::BeforeSymbolList;
  for (bool more = true; more;) {
    // This is 0 for the first block and 1 once a last symbol has been carried over; starting the
    // copy there keeps that symbol from being listed twice.
    const std::size_t kept = block.size();  // collected with the last block
    more = read_public_symbols(map, state, block);
    // A block ends full, or where the window would move under its names.
    EXPECT_TRUE(!more || block.full() || block.points_outside());
    for (std::size_t i = kept; i < block.size(); ++i) {
      // The name is copied into a string of its own, as keep_only_last() is about to drop the
      // other symbols of the block.
      symbols.push_back({block[i].address, std::string(block.name(block[i])), block[i].size_code});
    }
    block.keep_only_last();
  }
  return symbols;
}
std::vector<Collected> collect(const std::string& map) {
  LineReader lines(map);
  return collect(lines);
}
std::vector<std::string> names_of(const std::vector<Collected>& symbols) {
  std::vector<std::string> names;
  for (const Collected& symbol : symbols) {
    names.push_back(symbol.name);
  }
  return names;
}

TEST(read_public_symbols, CollectsOnlyAfterTheFirstMarkerLine) {
  // The marker behind a blank does not count, so FE000 and FE001 are dropped; the one with
  // trailing text does. After it duplicates are kept, and neither another heading nor a second
  // marker ends the collecting. Every code is 2 because reading does not classify.
  const std::string map =
      symbol_line("FE000", "before_marker") + " " + std::string(SYMBOL_LIST_MARKER) + "\r\n" +
      symbol_line("FE001", "behind_blank_marker") + std::string(SYMBOL_LIST_MARKER) +
      " trailing text\r\n" + symbol_line("FE002", "first") + symbol_line("FE002", "first") +
      "*** Local symbol list ***\r\n" + symbol_line("FE003", "local") +
      std::string(SYMBOL_LIST_MARKER) + "\r\n" + symbol_line("FE004", "after_second_marker");
  EXPECT_EQ((std::vector<Collected>{{0xFE002, "first\n", 2},
                                    {0xFE002, "first\n", 2},
                                    {0xFE003, "local\n", 2},
                                    {0xFE004, "after_second_marker\n", 2}}),
            collect(map));
}

TEST(read_public_symbols, NoMarkerGivesNoSymbols) {
  EXPECT_TRUE(collect(symbol_line("FEF00", "counter")).empty());
  EXPECT_TRUE(collect("").empty());
}

TEST(read_public_symbols, ZeroByteEndsTheLineForTestsAndCopy) {
  using namespace std::string_literals;
  // The first name ends at its zero byte and so has no line end. The second line is cut to 24
  // bytes, too short for a symbol. Its literal is split because "\0" followed directly by "00"
  // would be read as one octal escape, and the s suffix keeps the bytes after a zero.
  const std::vector<Collected> symbols =
      collect(map_with_symbols({std::string(BLANK_PREFIX) + "FEF00    _ab\0cd\r\n"s,
                                std::string(BLANK_PREFIX) + "FEF\0"
                                                            "00    _cut\r\n"s,
                                symbol_line("FEF01", "next")}));
  EXPECT_EQ((std::vector<std::string>{"ab", "next\n"}), names_of(symbols));
}

// Blocks end at a count of symbols or of name bytes, and the symbols of all
// blocks together are the map's, in order.
TEST(read_public_symbols, FillsBlocksToTheirLimits) {
  std::vector<std::string> lines;
  std::vector<std::string> names;
  // More symbols than three blocks can hold, so the carried symbol crosses several block borders.
  for (std::size_t i = 0; i < 3 * SymbolBlock::BLOCK_SYMBOLS + 1; ++i) {
    names.push_back("v" + std::to_string(i) + "\n");
    lines.push_back(symbol_line("FEF00", names.back().substr(0, names.back().size() - 1)));
  }
  EXPECT_EQ(names, names_of(collect(map_with_symbols(lines))));
  // Few symbols with long names: blocks end on the bytes of their names.
  lines.clear();
  names.clear();
  for (int i = 0; i < 40; ++i) {
    // About seven such names reach the byte limit, so 40 of them need several blocks. The changing
    // letter makes neighbouring names differ, and a swapped or repeated one shows.
    names.push_back(
        std::string(SymbolBlock::BLOCK_NAME_BYTES / 7, static_cast<char>('a' + i % 26)) + "\n");
    lines.push_back(symbol_line("FEF00", names.back().substr(0, names.back().size() - 1)));
  }
  EXPECT_EQ(names, names_of(collect(map_with_symbols(lines))));
}

TEST(read_public_symbols, ReadsLinesOfAnyLength) {
  const std::string long_name(1 << 20, 'n');
  EXPECT_EQ((std::vector<std::string>{long_name + "\n", "b\n"}),
            names_of(collect(
                map_with_symbols({symbol_line("FEF00", long_name), symbol_line("FEF01", "b")}))));
}

// Through a file, whose lines pass a window of fixed size: a kept line
// longer than it is stored whole, a long line before the marker or one that
// fails the tests is passed over, and a zero byte far into a long line ends
// its name there.
TEST(read_public_symbols, LongLinesFromAFile) {
  using namespace std::string_literals;
  const std::string long_name(3 << 20, 'n');
  // Four long lines take different ways: 5 MiB before the marker is passed over, a 3 MiB name is
  // stored whole, the line with "?" in place of the underscore is rejected, and the last is cut at
  // the zero byte after 3 MiB, hence no line end.
  const std::string map =
      std::string(5 << 20, 'b') + "\r\n" + std::string(SYMBOL_LIST_MARKER) + "\r\n" +
      symbol_line("FEF00", long_name) + std::string(BLANK_PREFIX) + "FEF01    ?" + long_name +
      "\r\n" + symbol_line("FEF02", long_name + "\0"s + long_name) + symbol_line("FEF03", "short");
  const testing::ScratchFile file(map);
  ASSERT_NE(nullptr, file.get());
  LineReader lines(native_file_system(), file.handle());
  const std::vector<Collected> symbols = collect(lines);
  // A failed read could otherwise pass for the end of the map.
  EXPECT_FALSE(lines.read_failed());
  EXPECT_EQ((std::vector<std::string>{long_name + "\n", long_name, "short\n"}), names_of(symbols));
  ASSERT_EQ(3u, symbols.size());
  // The address stands at the start of a line whose name runs on for megabytes, so it must survive
  // the window moving on.
  EXPECT_EQ(0xFEF02u, symbols[1].address);
}

}  // namespace
}  // namespace tarvok
