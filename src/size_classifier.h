// Access sizes from the spacing of neighbouring symbols.
#pragma once

#include <cstdint>

#include "symbol_block.h"

namespace tarvok {

// The code for the distance from a symbol to the next one in the map: 0 for
// 1, 5 for 4, 3 for every other distance (2, 0, 3, above 4, negative).
std::int8_t size_code_for_distance(std::int32_t distance);

// Gives every symbol of `block` but the last the code for the distance to
// its successor's address. The last waits for the first symbol of the next
// block, and keeps the 2 it has if no symbol follows in the map.
void classify_access_sizes(SymbolBlock& block);

}  // namespace tarvok
