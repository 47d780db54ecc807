// Heap memory for the exclusion set's large arrays.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tarvok {

// Uninitialised bytes on the heap. A block of at least LARGE_PAGE bytes is
// aligned to a large page and the system is asked to back it with large
// pages: a million exclusion lines fill tens of MiB, and taking them in
// 2 MiB pages rather than 4 KiB ones saves most of the page faults, which
// cost more than the work on those bytes.
class PageBlock {
 public:
  static constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;

  PageBlock() = default;
  // Throws std::bad_alloc when memory runs out.
  explicit PageBlock(std::size_t size);

  char* get() const { return m_bytes; }

 private:
  struct Free {
    void operator()(void* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<void, Free> m_allocation;
  char* m_bytes = nullptr;  // in m_allocation, aligned for a large block
};

}  // namespace tarvok
