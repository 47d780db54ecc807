// Inputs far past the sizes the tables were first laid out for: nothing may
// stop, cut or overflow at them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "converter.h"
#include "driver.h"
#include "test_support.h"

namespace tarvok {
namespace {

using testing::convert;
using testing::symbol_line;

// Counts line ends, so a last line without one would not be counted.
std::size_t count_lines(const std::string& list) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
}

// The sizes are compared first because the unsigned subtraction would wrap around for a text
// shorter than the tail.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Pads with zeros to the five upper-case digits of a map address: 0x100 becomes "00100".
std::string hex5(std::uint32_t value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05X", static_cast<unsigned>(value));
  return digits;
}

TEST(HugeInput, MillionSymbolLines) {
  constexpr std::uint32_t symbols = 1000000;
  std::string map = std::string(SYMBOL_LIST_MARKER) + "\r\n";
  for (std::uint32_t i = 0; i < symbols; ++i) {
    // Every other symbol lies in the window, whose addresses wrap around.
    const std::uint32_t address = i % 2 == 0 ? WINDOW_FIRST + (i / 2) % 0x10000 : 0x00100;
    map += symbol_line(hex5(address), "v" + std::to_string(i));
  }
  const std::string list = convert(map);
  // The odd symbols, all at 00100, lie outside the window, which leaves 500000 lines.
  EXPECT_EQ(symbols / 2, count_lines(list));
  EXPECT_EQ(0u, list.find("00000000,v0(3),0\r\n00000001,v2(3),0\r\n"));
  // Symbol 131070 is the 65535th step from the window's start, ffff, and 131072 wraps around to 0.
  // The last even symbol, 999998, is at 499999 % 65536 = 41247, or a11f.
  EXPECT_NE(std::string::npos, list.find("\r\n0000ffff,v131070(3),0\r\n00000000,v131072(3),0\r\n"));
  EXPECT_TRUE(ends_with(list, "\r\n0000a11f,v999998(3),0\r\n"));
}

TEST(HugeInput, MebibyteSymbolLineWrittenWhole) {
  std::string name(1 << 20, 'n');
  // One different byte in the middle shows a piece that was moved or repeated, which a run of
  // equal letters would hide.
  name[name.size() / 2] = 'm';
  // The byte 0x80 ends the written name, so "tail" is dropped, yet the reader must still get past
  // it to find the next symbol.
  const std::string map = testing::map_with_symbols(
      {symbol_line("FEF00", name + "\x80tail"), symbol_line("FEF01", "next")});
  EXPECT_EQ("0000ef00," + name + "(0),0\r\n0000ef01,next(2),0\r\n", convert(map));
}

TEST(HugeInput, TwoHundredThousandExclusionLines) {
  std::string map = std::string(SYMBOL_LIST_MARKER) + "\r\n";
  std::string exclusions;
  for (int i = 0; i < 200000; ++i) {
    map += symbol_line("FEF00", "s" + std::to_string(i));
    // Leaves s999, s1999 and so on up to s199999 off the exclusion list: one in each thousand, 200
    // in all.
    if (i % 1000 != 999) {
      exclusions += "s" + std::to_string(i) + "\r\n";
    }
  }
  const std::string list = convert(map, exclusions);
  EXPECT_EQ(200u, count_lines(list));
  EXPECT_EQ(0u, list.find("0000ef00,s999(3),0\r\n0000ef00,s1999(3),0\r\n"));
  EXPECT_TRUE(ends_with(list, "\r\n0000ef00,s199999(2),0\r\n"));
}

TEST(HugeInput, MapWithoutAnyLineEnd) {
  const std::string map(3 * 1024 * 1024, 'x');
  EXPECT_EQ("", convert(map));
  // Here the marker is followed by more text on the same line, and still no list comes out.
  EXPECT_EQ("", convert(std::string(SYMBOL_LIST_MARKER) + map));
}

// The message names the exclusion file in full, however long the option.
TEST(HugeInput, HundredKibibyteExclusionOption) {
  std::string name = "no_such_dir/";
  name.resize(100 * 1024, 'x');
  const std::string option = "-R" + name;
  const char* const argv[] = {"tarvok_ca78k0r", option.c_str(), "missing.map", "out.lst"};
  std::FILE* messages = std::tmpfile();
  ASSERT_NE(nullptr, messages);
  EXPECT_EQ(EXIT_FAILED, run_command_line(4, argv, messages));
  // The 64 bytes beyond the name leave room for the rest of the message; the string is then cut to
  // what was read.
  std::string written(name.size() + 64, '\0');
  std::rewind(messages);
  written.resize(std::fread(written.data(), 1, written.size(), messages));
  std::fclose(messages);
  std::string expected = open_failure_message.shift_jis;
  // The name takes the place of the first two bytes of the message text.
  expected.replace(0, 2, name);
  EXPECT_EQ(expected, written);
}

}  // namespace
}  // namespace tarvok
