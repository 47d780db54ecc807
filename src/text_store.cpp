#include "text_store.h"

#include <algorithm>

namespace tarvok {

namespace {

// Blocks double from the first size to the largest, so a small table stays
// small and a large one needs few blocks, each one large page.
constexpr std::size_t FIRST_BLOCK_SIZE = 16 * 1024;
constexpr std::size_t LARGEST_BLOCK_SIZE = PageBlock::LARGE_PAGE;

// Lengths are stored in 7-bit groups, low group first, the high bit of a
// byte saying that another group follows: one byte for a text below 128.
constexpr std::size_t MAX_LENGTH_BYTES = (sizeof(std::size_t) * 8 + 6) / 7;

char* put_length(char* out, std::size_t length) {
  while (length >= 0x80) {
    *out++ = static_cast<char>(length | 0x80);
    length >>= 7;
  }
  *out++ = static_cast<char>(length);
  return out;
}

}  // namespace

void TextStore::append_in_new_room(std::string_view text) {
  const std::size_t length = text.size();
  const std::size_t needed = MAX_LENGTH_BYTES + length + PADDING;
  if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < needed) {
    m_next_block_size = m_next_block_size == 0
                            ? FIRST_BLOCK_SIZE
                            : std::min(LARGEST_BLOCK_SIZE, 2 * m_next_block_size);
    const std::size_t capacity = std::max(m_next_block_size, needed);
    m_blocks.reserve(m_blocks.size() + 1);
    Block block;
    block.bytes = PageBlock(capacity);  // uninitialised: unfilled pages stay untouched
    block.capacity = capacity;
    m_blocks.push_back(std::move(block));
  }
  Block& block = m_blocks.back();
  char* const stored = put_length(block.bytes.get() + block.used, length);
  text.copy(stored, length);
  block.used = static_cast<std::size_t>(stored + length - block.bytes.get());
  m_room = stored + length;
  m_room_end = block.bytes.get() + block.capacity;
}

std::uintptr_t TextStore::highest_address() const {
  std::uintptr_t highest = 0;
  for (const Block& block : m_blocks) {
    highest = std::max(highest, reinterpret_cast<std::uintptr_t>(block.bytes.get() + block.used));
  }
  return highest;
}

// Blocks are never empty, so one step always reaches the next text.
void TextStore::Cursor::next_block() {
  const Block& block = m_store.m_blocks[m_block++];
  m_at = block.bytes.get();
  m_block_end = m_at + block.used;
}

}  // namespace tarvok
