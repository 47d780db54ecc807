#include "text_store.h"

#include <algorithm>
#include <cstring>

namespace tarvok {

namespace {
// Blocks double from the first size to the largest, so a small table stays
// small and a large one needs few blocks.
constexpr std::size_t FIRST_BLOCK_SIZE = 16 * 1024;
constexpr std::size_t LARGEST_BLOCK_SIZE = 1024 * 1024;
}  // namespace

std::string_view TextStore::append(std::string_view text) {
  const std::size_t needed = text.size() + 1;
  if (m_blocks.empty() ||
      m_blocks.back().capacity - m_blocks.back().used < needed) {
    Block block;
    const std::size_t planned =
        m_blocks.empty() ? FIRST_BLOCK_SIZE
                         : std::min(LARGEST_BLOCK_SIZE, 2 * m_blocks.back().capacity);
    block.capacity = std::max(planned, needed);
    // Left uninitialised: pages the store never fills are never touched.
    block.bytes.reset(new char[block.capacity]);
    m_blocks.push_back(std::move(block));
  }
  Block& block = m_blocks.back();
  char* const stored = block.bytes.get() + block.used;
  text.copy(stored, text.size());
  stored[text.size()] = '\0';
  block.used += needed;
  return std::string_view(stored, text.size());
}

std::string_view TextStore::Cursor::next() {
  while (m_offset == m_store.m_blocks[m_block].used) {
    ++m_block;
    m_offset = 0;
  }
  const char* const text = m_store.m_blocks[m_block].bytes.get() + m_offset;
  const std::size_t length = std::strlen(text);
  m_offset += length + 1;
  return std::string_view(text, length);
}

}  // namespace tarvok
