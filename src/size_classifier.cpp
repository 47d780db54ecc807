#include "size_classifier.h"

namespace tarvok {

// Without branches: the distances of a map follow no pattern a branch
// predictor could learn, and each miss costs more than this arithmetic.
std::int8_t size_code_for_distance(std::int32_t distance) {
  const int one = distance == 1;
  const int four = distance == 4;
  return static_cast<std::int8_t>(3 - 3 * one + 2 * four);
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
