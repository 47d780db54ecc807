#include "symbol_block.h"

namespace tarvok {

void SymbolBlock::add_copy(std::uint32_t address, std::int8_t size_code, std::string_view name) {
  Symbol& symbol = m_symbols[m_size++];
  symbol.name = nullptr;
  symbol.own_begin = m_own.size();
  symbol.name_size = name.size();
  symbol.address = address;
  symbol.size_code = size_code;
  m_own.append(name);
  note_own_bytes();
}

void SymbolBlock::extend_last_name(std::string_view piece) {
  m_own.append(piece);
  m_symbols[m_size - 1].name_size += piece.size();
  note_own_bytes();
}

// Only names copied here make the own bytes grow.
void SymbolBlock::note_own_bytes() {
  if (m_size > 1 && m_own.size() >= BLOCK_NAME_BYTES) {
    m_full_at = m_size;
  }
}

void SymbolBlock::keep_only_last() {
  if (m_size == 0) {
    return;
  }
  Symbol last = m_symbols[m_size - 1];
  if (last.name != nullptr) {
    m_own.assign(last.name, last.name_size);
    last.name = nullptr;
  } else {
    m_own.erase(0, last.own_begin);
  }
  last.own_begin = 0;
  m_symbols[0] = last;
  m_size = 1;
  m_full_at = BLOCK_SYMBOLS;
  m_points_outside = false;
  // A very long name made the own bytes grow: give that back once it is
  // gone, so that one long line does not raise the memory of the whole run.
  if (m_own.capacity() > 4 * BLOCK_NAME_BYTES && m_own.size() <= BLOCK_NAME_BYTES) {
    m_own.shrink_to_fit();
  }
}

}  // namespace tarvok
