// The tool against the model of conversion_model.h on random maps and
// exclusion files, from memory and through files read a window at a time.
#include "conversion_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "conversion.h"
#include "symbol_block.h"
#include "test_support.h"

namespace tarvok {
namespace {

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
};

// Bytes that decide something somewhere: line ends, zero bytes, the
// printable edges, the rejected first name bytes, hexadecimal digits.
// (Ctrl-Z ends the whole text, so it comes once a map at most.)
char random_name_byte(Random& random) {
  static const char special[] = {'\t',   '\r', '\0', '\x1f', ' ', '\x7f', '\x80',
                                 '\xff', '@',  '?',  ',',    '_', 'F'};
  if (random.one_in(40)) {
    return special[random.below(sizeof special)];
  }
  return static_cast<char>('a' + random.below(26));
}

std::string random_name(Random& random, bool long_names) {
  std::size_t length = random.below(12);
  if (random.one_in(50)) {
    length = random.below(200);
  }
  if (long_names && random.one_in(400)) {
    length = 60000 + random.below(80000);  // past the reader's window
  }
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    name += random_name_byte(random);
  }
  return name;
}

std::string random_line_end(Random& random) {
  switch (random.below(12)) {
    case 0:
      return "\n";
    case 1:
      return "\r";
    case 2:
      return "\r\r\n";
    default:
      return "\r\n";
  }
}

struct RandomInput {
  std::string map;
  std::string exclusions;
  bool with_exclusions;
};

// A map of about `lines` lines: mostly symbol lines near each other in
// address, some broken in one column, some other text, and a marker line
// that may come late, twice or not at all.
RandomInput random_input(Random& random, std::size_t lines, bool long_names) {
  RandomInput input;
  std::vector<std::string> names;
  std::uint32_t address = 0xF0000 + static_cast<std::uint32_t>(random.below(0x10000));
  if (!random.one_in(20)) {
    for (std::size_t i = random.below(3); i > 0; --i) {
      input.map += "                     FEF00    _before" + random_line_end(random);
    }
    input.map +=
        "*** Public symbol list ***" + random_name(random, false) + random_line_end(random);
  }
  for (std::size_t i = 0; i < lines; ++i) {
    if (random.one_in(30)) {
      input.map += random_name(random, long_names) + random_line_end(random);
      continue;
    }
    static const int steps[] = {0, 1, 1, 1, 2, 3, 4, 4, 4, 5, 8, -1, -263};
    address += static_cast<std::uint32_t>(steps[random.below(sizeof steps / sizeof *steps)]);
    if (random.one_in(100)) {
      address = static_cast<std::uint32_t>(random.below(0x100000));
    } else if ((address < 0xF0000 || address > 0xFFFFF) && !random.one_in(8)) {
      address = 0xF0000 + static_cast<std::uint32_t>(random.below(0x10000));  // back in the window
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, random.one_in(2) ? "%05X" : "%05x",
                  static_cast<unsigned>(address & 0xFFFFF));
    std::string line =
        (random.one_in(3) ? std::string("          ADDR       ") : std::string(21, ' ')) + digits +
        "    _" + random_name(random, long_names);
    if (random.one_in(25)) {
      line[random.below(32)] = random_name_byte(random);  // a column broken, or not
    }
    if (random.one_in(3)) {
      names.push_back(line.size() > 31 ? line.substr(31) : std::string());
    }
    input.map += line + (random.one_in(200) ? std::string() : random_line_end(random));
  }
  if (random.one_in(10)) {
    input.map.insert(random.below(input.map.size() + 1), "\x1a");
  }
  input.with_exclusions = !random.one_in(4);
  for (const std::string& name : names) {
    input.exclusions += name + (random.one_in(2) ? "\n" : "\r\n");
  }
  for (std::size_t i = random.below(5); i > 0; --i) {
    input.exclusions += random_name(random, false) + random_line_end(random);
  }
  return input;
}

TEST(ConversionModel, RandomMapsGiveTheModelsList) {
  Random random{14};
  for (int round = 0; round < 300; ++round) {
    // Mostly small maps, some over several blocks, some with long lines.
    const bool large = round % 25 == 0;
    const std::size_t lines =
        large ? 3 * SymbolBlock::BLOCK_SYMBOLS + random.below(1000) : random.below(60);
    const RandomInput input = random_input(random, lines, round % 5 == 0);
    std::optional<std::string_view> exclusions;
    if (input.with_exclusions) {
      exclusions = input.exclusions;
    }
    const std::string expected = model::convert(input.map, exclusions);
    ASSERT_EQ(expected, testing::convert(input.map, exclusions)) << "round " << round;
    ASSERT_EQ(expected, testing::convert_through_files(input.map, exclusions)) << "round " << round;
  }
}

// The model itself, on the worked example: the two must not share a fault.
TEST(ConversionModel, WorkedExample) {
  const std::string map =
      "*** Public symbol list ***\r\n"
      "                     0A000    _init_data\r\n"
      "          ADDR       FEF00    _counter\r\n"
      "                     FEF01    _mode\r\n"
      "                     FEF04    _total\r\n";
  EXPECT_EQ("0000ef00,counter(0),0\r\n0000ef01,mode(3),0\r\n0000ef04,total(2),0\r\n",
            model::convert(map, std::nullopt));
  EXPECT_EQ("0000ef00,counter(0),0\r\n0000ef04,total(2),0\r\n", model::convert(map, "mode\n"));
}

}  // namespace
}  // namespace tarvok
