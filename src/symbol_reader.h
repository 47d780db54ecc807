// Reading the public symbol list of the map, a block of symbols at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "symbol_block.h"
#include "text_file.h"

namespace tarvok {

enum class ScanState { BeforeSymbolList, InSymbolList };

// Whether `line`, a line after the marker line (or at least its first
// LineReader::MIN_HEAD bytes), is a symbol line: at least 32 bytes with its
// line end, "_" in column 30, neither "@" nor "?" in column 31, and one of
// the two 21-byte prefixes.
bool is_symbol_line(std::string_view line);

struct SymbolFields {
  std::uint32_t address;
  std::string_view name;  // column 31 to the end of the line
};
// The fields of a symbol line: the hexadecimal digits that start in column
// 21 (at most five; no blank skipped, no sign or "0x" taken, none gives 0),
// and the name.
SymbolFields extract_symbol_fields(std::string_view line);

// Reads lines of `map` from where it stands, passing over all up to and
// including the first marker line (`state` remembers whether it was met),
// and appends every symbol line after it to `block`, with its fields and
// the size code 2, until the block is full or, where its names lie in the
// reader's window, until the lines already read end. A kept line longer
// than the window is read whole, into the block. Returns false once the map
// has ended or could not be read (see LineReader::read_failed()).
bool read_public_symbols(LineReader& map, ScanState& state, SymbolBlock& block);

}  // namespace tarvok
