// Storage for many short byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "page_block.h"

namespace tarvok {

// Byte strings stored back to back in large blocks, each behind its length,
// so that a table of millions of short lines costs little more than their
// bytes, is walked without searching, and a stored text never moves. Every
// stored text may be read PADDING bytes past its end: a block keeps that
// much room behind its last text.
class TextStore {
 public:
  static constexpr std::size_t PADDING = 32;

  // Appends `text`. Stored texts never move, so the views a Cursor hands
  // out stay valid for the life of the store.
  void append(std::string_view text) { append_to_room(text, false); }
  // The same where PADDING bytes past the end of `text` may be read, as from
  // a line of a LineReader: a short text is then copied in whole words.
  void append_padded(std::string_view text) { append_to_room(text, true); }
  // The highest address of a stored byte, plus one.
  std::uintptr_t highest_address() const;

  // The stored text that begins at `entry`, a pointer from a Cursor.
  static std::string_view text_at(const char* entry) {
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {  // see put_length()
      const auto byte = static_cast<unsigned char>(*entry++);
      length |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if (byte < 0x80) {
        break;
      }
    }
    return std::string_view(entry, length);
  }

  // Walks the stored texts in the order they were appended.
  class Cursor {
   public:
    explicit Cursor(const TextStore& store) : m_store(store) {}
    // Where the next text is stored, for text_at(); must not be called more
    // often than texts were added.
    const char* next_entry() {
      if (m_at == m_block_end) {
        next_block();
      }
      return m_at;
    }
    // The next text; must not be called more often than texts were added.
    std::string_view next() {
      const std::string_view text = text_at(next_entry());
      m_at = text.data() + text.size();
      return text;
    }
    // Moves past the text that next_entry() gave, of which `text` is the view.
    void skip(std::string_view text) { m_at = text.data() + text.size(); }

   private:
    void next_block();

    const TextStore& m_store;
    std::size_t m_block = 0;  // the block after the one m_at points into
    const char* m_at = nullptr;
    const char* m_block_end = nullptr;
  };

 private:
  // The common case inline: a text below 128 bytes, one length byte, in
  // the room of the last block.
  void append_to_room(std::string_view text, bool padded) {
    if (text.size() < 0x80 &&
        text.size() + 1 + PADDING <= static_cast<std::size_t>(m_room_end - m_room)) {
      m_room[0] = static_cast<char>(text.size());
      if (padded) {
        copy_padded(m_room + 1, text);
      } else {
        text.copy(m_room + 1, text.size());
      }
      m_room += 1 + text.size();
      m_blocks.back().used = static_cast<std::size_t>(m_room - m_blocks.back().bytes.get());
      return;
    }
    append_in_new_room(text);
  }
  void append_in_new_room(std::string_view text);
  // Copies `text` in steps of PADDING bytes, writing up to PADDING - 1
  // bytes past its end.
  static void copy_padded(char* out, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); at += PADDING) {
      std::memcpy(out + at, text.data() + at, PADDING);
    }
  }

  struct Block {
    PageBlock bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  std::vector<Block> m_blocks;
  std::size_t m_next_block_size = 0;
  // The unused part of the last block.
  char* m_room = nullptr;
  char* m_room_end = nullptr;
};

}  // namespace tarvok
