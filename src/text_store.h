// Storage for many short byte strings.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvok {

// Byte strings stored back to back in large blocks, each behind its length,
// so that a table of millions of short lines costs little more than their
// bytes, is walked without searching, and a stored text never moves.
class TextStore {
 public:
  // Appends the text made of `head` followed by `tail`. Stored texts never
  // move, so the views a Cursor hands out stay valid for the life of the store.
  void append(std::string_view head, std::string_view tail = {});

  // Walks the stored texts in the order they were appended.
  class Cursor {
   public:
    explicit Cursor(const TextStore& store) : m_store(store) {}
    // The next text; must not be called more often than texts were added.
    std::string_view next() {
      if (m_offset == m_store.m_blocks[m_block].used) {
        next_block();
      }
      const char* text = m_store.m_blocks[m_block].bytes.get() + m_offset;
      std::size_t length = 0;
      for (unsigned shift = 0;; shift += 7) {  // see put_length()
        const auto byte = static_cast<unsigned char>(*text++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
          break;
        }
      }
      m_offset = static_cast<std::size_t>(text - m_store.m_blocks[m_block].bytes.get()) + length;
      return std::string_view(text, length);
    }

   private:
    void next_block();

    const TextStore& m_store;
    std::size_t m_block = 0;
    std::size_t m_offset = 0;
  };

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  std::vector<Block> m_blocks;
};

}  // namespace tarvok
