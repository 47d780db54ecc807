// A block of collected symbols: the unit the conversion reads, codes and
// writes before it reads the next, so memory does not grow with the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvok {

// One collected symbol. Its name lives in the block's name bytes.
struct Symbol {
  std::uint32_t address = 0;
  std::int8_t size_code = 0;
  std::size_t name_begin = 0;
  std::size_t name_size = 0;
};

// The fuzz build uses tiny blocks, so that every input crosses their edges.
#ifndef TARVOK_BLOCK_SYMBOLS
#define TARVOK_BLOCK_SYMBOLS 1024
#endif

// Symbols in map order with their names, line end included. A block is full
// at BLOCK_SYMBOLS symbols or BLOCK_NAME_BYTES bytes of names; a name is
// always held whole, however long: its successor must be read before it can
// be written.
class SymbolBlock {
 public:
  static constexpr std::size_t BLOCK_SYMBOLS = TARVOK_BLOCK_SYMBOLS;
  static constexpr std::size_t BLOCK_NAME_BYTES = 64 * 1024;
  static_assert(BLOCK_SYMBOLS >= 2, "a block holds the kept symbol and a new one");

  std::size_t size() const { return m_symbols.size(); }
  // A block that holds only the symbol kept from the last one is never
  // full, however long its name: each block takes at least one new symbol.
  bool full() const {
    return size() >= BLOCK_SYMBOLS || (size() > 1 && m_names.size() >= BLOCK_NAME_BYTES);
  }
  Symbol& operator[](std::size_t i) { return m_symbols[i]; }
  const Symbol& operator[](std::size_t i) const { return m_symbols[i]; }
  std::string_view name(const Symbol& symbol) const {
    return std::string_view(m_names).substr(symbol.name_begin, symbol.name_size);
  }

  // Appends a symbol whose name begins with `name`.
  void add(std::uint32_t address, std::int8_t size_code, std::string_view name) {
    if (m_symbols.capacity() == 0) {
      reserve();
    }
    m_symbols.push_back(Symbol{address, size_code, m_names.size(), name.size()});
    m_names.append(name);
  }
  // Appends `piece` to the name of the last symbol.
  void extend_last_name(std::string_view piece);
  // Empties the block but for its last symbol, which becomes the first: it
  // still waits for its successor. Keeps the memory for the next block.
  void keep_only_last();

 private:
  void reserve();

  std::vector<Symbol> m_symbols;
  std::string m_names;
};

}  // namespace tarvok
