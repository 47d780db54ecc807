// Reading the public symbol list of the map into the symbol table.
#include "converter.h"

namespace tarvok {

namespace {

// Acceptance tests for a line after the marker line, in their order.
bool is_symbol_line(std::string_view line) {
  if (line.size() < MIN_SYMBOL_LINE_LENGTH || line[UNDERSCORE_COLUMN] != '_' ||
      line[NAME_COLUMN] == '@' || line[NAME_COLUMN] == '?') {
    return false;
  }
  return begins_with(line, ADDR_PREFIX) || begins_with(line, BLANK_PREFIX);
}

int hex_digit_value(char byte) {
  if (byte >= '0' && byte <= '9') {
    return byte - '0';
  }
  if (byte >= 'A' && byte <= 'F') {
    return byte - 'A' + 10;
  }
  if (byte >= 'a' && byte <= 'f') {
    return byte - 'a' + 10;
  }
  return -1;
}

// The hexadecimal digits at the start of `text`, at most five: no blank is
// skipped and no sign or "0x" is taken, so anything else there gives 0.
std::uint32_t leading_hex_address(std::string_view text) {
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < text.size() && i < ADDRESS_MAX_DIGITS; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) {
      break;
    }
    address = address * 16 + static_cast<std::uint32_t>(digit);
  }
  return address;
}

}  // namespace

void ConversionRun::read_public_symbols() {
  ScanState state = ScanState::BeforeSymbolList;
  std::string_view line;
  while (map_stream->next_line(line)) {
    if (state == ScanState::BeforeSymbolList) {
      // The marker line itself is never a candidate.
      if (begins_with(line, SYMBOL_LIST_MARKER)) {
        state = ScanState::InSymbolList;
      }
      continue;
    }
    // Every later line is a candidate, also in sections after the list.
    if (is_symbol_line(line)) {
      symbol_table.line_texts.append(line.substr(ADDRESS_COLUMN, ADDRESS_MAX_DIGITS),
                                     line.substr(NAME_COLUMN));
      symbol_table.records.emplace_back();
    }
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
