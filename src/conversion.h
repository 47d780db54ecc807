// The one way into a conversion: the map read as a stream of symbol blocks.
#pragma once

#include "exclusion_set.h"
#include "symbol_reader.h"
#include "text_file.h"

namespace tarvok {

// Converts `map` into the variable list written to `list`, leaving out the
// names `exclusions` holds (none when null). The map is read, coded and
// written a block of symbols at a time, so memory does not grow with it:
// `read_public_symbols` (with `extract_symbol_fields` for each line),
// `classify_access_sizes` and `write_variable_list` run in that order for
// every block, and a block's last symbol is written with the next block,
// once its successor is known.
//
// Returns false when the map could not be read; what was written by then
// stays in `list`. Throws std::bad_alloc when memory runs out. Does not
// flush `list`. Where `reached` is given, it tells whether the map held the
// marker line at all.
bool convert(LineReader& map, const ExclusionSet* exclusions, TextWriter& list,
             ScanState* reached = nullptr);

}  // namespace tarvok
