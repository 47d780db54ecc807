// Storage for many short byte strings.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvok {

// Terminated byte strings stored back to back in large blocks, so that a
// table of millions of short lines costs little more than their bytes and a
// stored text never moves.
class TextStore {
 public:
  // Appends `text` and its terminator; the view stays valid for the life of
  // the store. `text` must not hold a zero byte.
  std::string_view append(std::string_view text);

  // Walks the stored texts in the order they were appended.
  class Cursor {
   public:
    explicit Cursor(const TextStore& store) : m_store(store) {}
    // The next text; must not be called more often than texts were added.
    std::string_view next();

   private:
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
