// Reading the public symbol list of the map into the symbol table.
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

// Acceptance tests for a line after the marker line, in their order. The
// prefix test reads columns 0 to 20 as three words instead of byte by byte.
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
static_assert(ADDRESS_COLUMN + 8 <= MIN_SYMBOL_LINE_LENGTH &&
              TextStore::PADDING <= LineReader::HEAD_PADDING);
static_assert(MIN_SYMBOL_LINE_LENGTH >= 21 && LineReader::MIN_HEAD >= MIN_SYMBOL_LINE_LENGTH &&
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

// The hexadecimal digits at the start of `text`, at most five: no blank is
// skipped and no sign or "0x" is taken, so anything else there gives 0.
std::uint32_t leading_hex_address(std::string_view text) {
  std::uint32_t address = 0;
  const auto add_digits = [&](std::size_t digits) {
    for (std::size_t i = 0; i < digits; ++i) {
      const int digit = hex_digits.value[static_cast<unsigned char>(text[i])];
      if (digit < 0) {
        break;
      }
      address = address * 16 + static_cast<std::uint32_t>(digit);
    }
  };
  if (text.size() >= ADDRESS_MAX_DIGITS) {
    add_digits(ADDRESS_MAX_DIGITS);  // the stored texts: a loop of known length
  } else {
    add_digits(text.size());
  }
  return address;
}

}  // namespace

void ConversionRun::read_public_symbols() {
  LineReader& map = *map_stream;
  ScanState state = ScanState::BeforeSymbolList;
  std::string_view line;
  // The tests read at most the first 32 bytes of a line, which every head
  // holds, so the rest of a line too long for the reader's window is read
  // only when the line is kept.
  while (map.next_head(line)) {
    if (state == ScanState::BeforeSymbolList) {
      // The marker line itself is never a candidate.
      if (begins_with(line, SYMBOL_LIST_MARKER)) {
        state = ScanState::InSymbolList;
      }
      continue;
    }
    // Every later line is a candidate, also in sections after the list.
    if (!is_symbol_line(line)) {
      continue;
    }
    // The tests have made sure the line holds these columns.
    const std::string_view address(line.data() + ADDRESS_COLUMN, ADDRESS_MAX_DIGITS);
    const std::string_view name(line.data() + NAME_COLUMN, line.size() - NAME_COLUMN);
    if (map.head_is_whole()) {
      // Eight bytes from column 21 lie in the line, and the reader pads it.
      symbol_table.line_texts.append_padded(address, name);
    } else {
      LongText text;
      text.append(address);
      text.append(name);
      for (std::string_view piece; map.next_piece(piece);) {
        text.append(piece);
      }
      symbol_table.line_texts.adopt(text);
    }
    symbol_table.records.push_back(SymbolRecord{0, UNCLASSIFIED_SIZE_CODE});
  }
}

void ConversionRun::extract_symbol_fields() {
  TextStore::Cursor line_texts(symbol_table.line_texts);
  for (SymbolRecord& record : symbol_table.records) {
    record.address = leading_hex_address(line_texts.next());
    record.size_code = UNCLASSIFIED_SIZE_CODE;
  }
}

}  // namespace tarvok
