// A block of collected symbols: the unit the conversion reads, codes and
// writes before it reads the next, so memory does not grow with the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvok {

// One collected symbol. Its name lies where the reader read it, or, when
// `name` is null, in the block's own bytes from `own_begin`.
struct Symbol {
  const char* name = nullptr;
  std::size_t own_begin = 0;
  std::size_t name_size = 0;
  std::uint32_t address = 0;
  std::int8_t size_code = 0;
};

// The fuzz build uses tiny blocks, so that every input crosses their edges.
#ifndef TARVOK_BLOCK_SYMBOLS
#define TARVOK_BLOCK_SYMBOLS 1024
#endif

// Symbols in map order with their names, line end included. Most names are
// not copied: they stay in the reader's window, which does not move until
// the block is written; only the symbol kept for the next block, and a name
// read in pieces, go into the block's own bytes. A block is full at
// BLOCK_SYMBOLS symbols or BLOCK_NAME_BYTES of its own bytes; a name is
// always held whole, however long: its successor must be read before it can
// be written.
class SymbolBlock {
 public:
  static constexpr std::size_t BLOCK_SYMBOLS = TARVOK_BLOCK_SYMBOLS;
  static constexpr std::size_t BLOCK_NAME_BYTES = 64 * 1024;
  static_assert(BLOCK_SYMBOLS >= 2, "a block holds the kept symbol and a new one");

  SymbolBlock() : m_symbols(new Symbol[BLOCK_SYMBOLS]) {}

  std::size_t size() const { return m_size; }
  // A block that holds only the symbol kept from the last one is never
  // full, however long its name: each block takes at least one new symbol.
  bool full() const { return m_size >= m_full_at; }
  // Whether a name of the block lies outside it, where the reader read it.
  bool points_outside() const { return m_points_outside; }
  // Whether the name may be read LineReader::HEAD_PADDING bytes past its
  // end: so may a name where the reader read it.
  bool name_is_padded(const Symbol& symbol) const { return symbol.name != nullptr; }
  Symbol& operator[](std::size_t i) { return m_symbols[i]; }
  const Symbol& operator[](std::size_t i) const { return m_symbols[i]; }
  std::string_view name(const Symbol& symbol) const {
    return symbol.name != nullptr
               ? std::string_view(symbol.name, symbol.name_size)
               : std::string_view(m_own).substr(symbol.own_begin, symbol.name_size);
  }

  // Appends a symbol whose name is the bytes of `name`, which must stay
  // where they are until the block has been written, and may be read
  // LineReader::HEAD_PADDING bytes past their end, as a reader's lines may.
  void add(std::uint32_t address, std::int8_t size_code, std::string_view name) {
    Symbol& symbol = m_symbols[m_size++];
    symbol.name = name.data();
    symbol.name_size = name.size();
    symbol.address = address;
    symbol.size_code = size_code;
    m_points_outside = true;
  }
  // Appends a symbol with a copy of `name` in the block's own bytes, so that
  // extend_last_name() can add to it.
  void add_copy(std::uint32_t address, std::int8_t size_code, std::string_view name);
  // Appends `piece` to the name of the last symbol, which add_copy() added.
  void extend_last_name(std::string_view piece);
  // Empties the block but for its last symbol, which becomes the first: it
  // still waits for its successor, its name copied into the block's own
  // bytes. Keeps the memory for the next block.
  void keep_only_last();

 private:
  void note_own_bytes();

  std::unique_ptr<Symbol[]> m_symbols;
  std::size_t m_size = 0;
  // BLOCK_SYMBOLS, or the size at which the own bytes reached their limit.
  std::size_t m_full_at = BLOCK_SYMBOLS;
  bool m_points_outside = false;
  std::string m_own;
};

}  // namespace tarvok
