#include "symbol_block.h"

namespace tarvok {

void SymbolBlock::reserve() {
  m_symbols.reserve(BLOCK_SYMBOLS);
  m_names.reserve(BLOCK_NAME_BYTES + 4096);
}

void SymbolBlock::extend_last_name(std::string_view piece) {
  m_names.append(piece);
  m_symbols.back().name_size += piece.size();
}

void SymbolBlock::keep_only_last() {
  if (m_symbols.empty()) {
    return;
  }
  Symbol last = m_symbols.back();
  m_names.erase(0, last.name_begin);
  last.name_begin = 0;
  m_symbols.assign(1, last);
  // A very long name made the name bytes grow: give that back once it is
  // gone, so that one long line does not raise the memory of the whole run.
  if (m_names.capacity() > 4 * BLOCK_NAME_BYTES && m_names.size() <= BLOCK_NAME_BYTES) {
    m_names.shrink_to_fit();
    m_names.reserve(BLOCK_NAME_BYTES + 4096);
  }
}

}  // namespace tarvok
