#include "symbol_reader.h"

#include <cstring>

#include "converter.h"

namespace tarvok {

namespace {

std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The prefixes as three overlapping 8-byte words, at columns 0, 8 and 13:
// they differ from each other only in the last two.
struct PrefixWords {
  std::uint64_t at_0, at_8, at_13;
};
PrefixWords words_of(std::string_view prefix) {
  return {load_word(prefix.data()), load_word(prefix.data() + 8), load_word(prefix.data() + 13)};
}
const PrefixWords addr_words = words_of(ADDR_PREFIX);
const PrefixWords blank_words = words_of(BLANK_PREFIX);
static_assert(ADDR_PREFIX.size() == 21 && BLANK_PREFIX.size() == 21);
static_assert(LineReader::MIN_HEAD >= MIN_SYMBOL_LINE_LENGTH &&
              LineReader::MIN_HEAD >= SYMBOL_LIST_MARKER.size());

// The value of each byte as a hexadecimal digit, or -1.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int byte = 0; byte < 256; ++byte) {
      value[byte] = byte >= '0' && byte <= '9'   ? static_cast<signed char>(byte - '0')
                    : byte >= 'A' && byte <= 'F' ? static_cast<signed char>(byte - 'A' + 10)
                    : byte >= 'a' && byte <= 'f' ? static_cast<signed char>(byte - 'a' + 10)
                                                 : -1;
    }
  }
};
constexpr HexDigits hex_digits;

}  // namespace

// The prefix test reads columns 0 to 20 as three words instead of byte by
// byte.
bool is_symbol_line(std::string_view line) {
  if (line.size() < MIN_SYMBOL_LINE_LENGTH || line[UNDERSCORE_COLUMN] != '_' ||
      line[NAME_COLUMN] == '@' || line[NAME_COLUMN] == '?') {
    return false;
  }
  const char* const bytes = line.data();
  if (load_word(bytes) != blank_words.at_0) {  // both prefixes begin with 8 blanks
    return false;
  }
  const std::uint64_t at_8 = load_word(bytes + 8);
  const std::uint64_t at_13 = load_word(bytes + 13);
  return (at_8 == addr_words.at_8 && at_13 == addr_words.at_13) ||
         (at_8 == blank_words.at_8 && at_13 == blank_words.at_13);
}

SymbolFields extract_symbol_fields(std::string_view line) {
  // A symbol line holds the address columns: its name starts after them.
  static_assert(ADDRESS_COLUMN + ADDRESS_MAX_DIGITS <= NAME_COLUMN);
  std::uint32_t address = 0;
  for (std::size_t i = ADDRESS_COLUMN; i < ADDRESS_COLUMN + ADDRESS_MAX_DIGITS; ++i) {
    const int digit = hex_digits.value[static_cast<unsigned char>(line[i])];
    if (digit < 0) {
      break;
    }
    address = address * 16 + static_cast<std::uint32_t>(digit);
  }
  return {address, line.substr(NAME_COLUMN)};
}

namespace {

// Whether `line`, a line's whole text or its head, is a symbol's, after
// the marker line has been passed, which it notes in `state`.
bool symbol_line_in_list(std::string_view line, ScanState& state) {
  if (state == ScanState::BeforeSymbolList) {
    // The marker line itself is never a candidate.
    if (begins_with(line, SYMBOL_LIST_MARKER)) {
      state = ScanState::InSymbolList;
    }
    return false;
  }
  // Every later line is a candidate, also in sections after the list.
  return is_symbol_line(line);
}

}  // namespace

bool read_public_symbols(LineReader& map, ScanState& state, SymbolBlock& block) {
  // A line read whole: its name stays where the reader read it.
  const auto take_whole_line = [&](std::string_view line) {
    if (symbol_line_in_list(line, state)) {
      const SymbolFields fields = extract_symbol_fields(line);
      block.add(fields.address, UNCLASSIFIED_SIZE_CODE, fields.name);
    }
    return !block.full();
  };
  // The tests read at most the first 32 bytes of a line, which every head
  // holds, so the rest of a line too long for the reader's window is read
  // only when the line is kept.
  while (!block.full()) {
    // The block points at names in the reader's window, which reading on
    // may move: first the lines read so far.
    map.take_read_lines(take_whole_line);
    if (block.full()) {
      break;
    }
    if (block.points_outside()) {
      return true;
    }
    std::string_view line;
    if (!map.next_head(line)) {
      return false;
    }
    if (map.head_is_whole()) {
      take_whole_line(line);
      continue;
    }
    if (!symbol_line_in_list(line, state)) {
      continue;
    }
    const SymbolFields fields = extract_symbol_fields(line);
    block.add_copy(fields.address, UNCLASSIFIED_SIZE_CODE, fields.name);
    for (std::string_view piece; map.next_piece(piece);) {
      block.extend_last_name(piece);
    }
  }
  return true;
}

}  // namespace tarvok
