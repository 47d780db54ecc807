#include "size_classifier.h"

namespace tarvok {

std::int8_t size_code_for_distance(std::int32_t distance) {
  switch (distance) {
    case 1:
      return 0;
    case 4:
      return 5;
    default:
      return 3;
  }
}

// Every symbol counts, also one outside the window or one that will be
// excluded, both as the coded symbol and as the successor. The map order is
// kept, so a lower successor gives a negative distance.
void classify_access_sizes(SymbolBlock& block) {
  for (std::size_t i = 0; i + 1 < block.size(); ++i) {
    // Unsigned subtraction, read as signed: a lower successor is negative.
    const std::uint32_t distance = block[i + 1].address - block[i].address;
    block[i].size_code = size_code_for_distance(static_cast<std::int32_t>(distance));
  }
}

}  // namespace tarvok
