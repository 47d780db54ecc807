// The driver may construct a run before it can report running out of
// memory, so constructing one must not allocate. Counted by replacing the
// global allocation functions of the test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include "converter.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* bytes = std::malloc(size == 0 ? 1 : size)) {
    return bytes;
  }
  throw std::bad_alloc();
}
void operator delete(void* bytes) noexcept { std::free(bytes); }
void operator delete(void* bytes, std::size_t) noexcept { std::free(bytes); }

namespace tarvok {
namespace {

TEST(ConversionRun, ConstructionAllocatesNothing) {
  std::optional<ConversionRun> run;
  const long before = allocations;
  run.emplace();
  EXPECT_EQ(before, allocations.load());
  // The count does see allocations: a record does allocate.
  run->symbol_table.records.push_back(SymbolRecord{0, UNCLASSIFIED_SIZE_CODE});
  EXPECT_LT(before, allocations.load());
}

}  // namespace
}  // namespace tarvok
