#include "text_store.h"

#include <algorithm>

namespace tarvok {

namespace {

// Blocks double from the first size to the largest, so a small table stays
// small and a large one needs few blocks.
constexpr std::size_t FIRST_BLOCK_SIZE = 16 * 1024;
constexpr std::size_t LARGEST_BLOCK_SIZE = 1024 * 1024;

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

void TextStore::append(std::string_view head, std::string_view tail) {
  const std::size_t length = head.size() + tail.size();
  const std::size_t needed = MAX_LENGTH_BYTES + length;
  if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < needed) {
    const std::size_t planned =
        m_blocks.empty() ? FIRST_BLOCK_SIZE
                         : std::min(LARGEST_BLOCK_SIZE, 2 * m_blocks.back().capacity);
    Block block;
    block.capacity = std::max(planned, needed);
    // Left uninitialised: pages the store never fills are never touched.
    block.bytes.reset(new char[block.capacity]);
    m_blocks.push_back(std::move(block));
  }
  Block& block = m_blocks.back();
  char* const text = put_length(block.bytes.get() + block.used, length);
  head.copy(text, head.size());
  tail.copy(text + head.size(), tail.size());
  block.used = static_cast<std::size_t>(text + length - block.bytes.get());
}

// Blocks are never empty, so one step always reaches the next text.
void TextStore::Cursor::next_block() {
  ++m_block;
  m_offset = 0;
}

}  // namespace tarvok
