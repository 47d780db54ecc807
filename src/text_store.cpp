#include "text_store.h"

#include <algorithm>
#include <new>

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

// The same in exactly MAX_LENGTH_BYTES bytes, the unneeded high groups zero:
// for a text whose length was not known when room was made for it.
void put_length_padded(char* out, std::size_t length) {
  for (std::size_t i = 0; i + 1 < MAX_LENGTH_BYTES; ++i, length >>= 7) {
    out[i] = static_cast<char>((length & 0x7F) | 0x80);
  }
  out[MAX_LENGTH_BYTES - 1] = static_cast<char>(length);
}

char* allocate(std::size_t size) {
  // Left uninitialised: pages the store never fills are never touched.
  char* const bytes = static_cast<char*>(std::malloc(size));
  if (bytes == nullptr) {
    throw std::bad_alloc();
  }
  return bytes;
}

}  // namespace

void LongText::append(std::string_view piece) {
  const std::size_t size = m_bytes == nullptr ? MAX_LENGTH_BYTES : m_size;
  if (m_bytes == nullptr || piece.size() > m_capacity - size) {
    const std::size_t needed = size + piece.size();
    if (needed < size) {
      throw std::bad_alloc();
    }
    // Doubling keeps the number of moves small; a large block is remapped by
    // the allocator rather than copied, and pages it never fills stay
    // untouched.
    const std::size_t capacity = std::max({needed, 2 * m_capacity, std::size_t{256}});
    char* const grown = static_cast<char*>(std::realloc(m_bytes.get(), capacity));
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    static_cast<void>(m_bytes.release());
    m_bytes.reset(grown);
    m_capacity = capacity;
    m_size = size;
  }
  piece.copy(m_bytes.get() + m_size, piece.size());
  m_size += piece.size();
}

void TextStore::append_in_new_room(std::string_view head, std::string_view tail) {
  const std::size_t length = head.size() + tail.size();
  const std::size_t needed = MAX_LENGTH_BYTES + length;
  if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < needed) {
    m_next_block_size = m_next_block_size == 0
                            ? FIRST_BLOCK_SIZE
                            : std::min(LARGEST_BLOCK_SIZE, 2 * m_next_block_size);
    const std::size_t capacity = std::max(m_next_block_size, needed);
    m_blocks.reserve(m_blocks.size() + 1);
    Block block;
    block.bytes.reset(allocate(capacity));
    block.capacity = capacity;
    m_blocks.push_back(std::move(block));
  }
  Block& block = m_blocks.back();
  char* const text = put_length(block.bytes.get() + block.used, length);
  head.copy(text, head.size());
  tail.copy(text + head.size(), tail.size());
  block.used = static_cast<std::size_t>(text + length - block.bytes.get());
  m_room = text + length;
  m_room_end = block.bytes.get() + block.capacity;
}

void TextStore::adopt(LongText& text) {
  if (text.m_bytes == nullptr) {
    append({});
    return;
  }
  m_blocks.reserve(m_blocks.size() + 1);
  put_length_padded(text.m_bytes.get(), text.m_size - MAX_LENGTH_BYTES);
  // Give back the room the last doubling made; shrinking never moves it.
  if (char* const fitted = static_cast<char*>(std::realloc(text.m_bytes.get(), text.m_size))) {
    static_cast<void>(text.m_bytes.release());
    text.m_bytes.reset(fitted);
  }
  Block block;
  block.bytes = std::move(text.m_bytes);
  block.capacity = text.m_size;
  block.used = text.m_size;
  m_blocks.push_back(std::move(block));
  m_room = m_room_end = nullptr;
  text.m_size = 0;
  text.m_capacity = 0;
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
