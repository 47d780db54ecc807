#include "page_block.h"

#include <cstdint>
#include <new>

#include "process.h"

namespace tarvok {

PageBlock::PageBlock(std::size_t size) {
  const bool large = size >= LARGE_PAGE;
  // A large block is rounded up to whole large pages, and one more gives room
  // to align it: the part not used is never touched, so it costs no memory.
  const std::size_t pages = (size + LARGE_PAGE - 1) / LARGE_PAGE;
  const std::size_t allocated = large ? (pages + 1) * LARGE_PAGE : size;
  m_allocation.reset(std::malloc(allocated));
  if (m_allocation == nullptr) {
    throw std::bad_alloc();
  }
  m_bytes = static_cast<char*>(m_allocation.get());
  if (large) {
    const auto address = reinterpret_cast<std::uintptr_t>(m_bytes);
    m_bytes += (LARGE_PAGE - address % LARGE_PAGE) % LARGE_PAGE;
    advise_large_pages(m_bytes, pages * LARGE_PAGE);
  }
}

}  // namespace tarvok
