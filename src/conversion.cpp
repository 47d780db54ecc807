/*
 * Passes the map through reading, size classification and list writing one block at a time,
 * carrying a single block and scan state from round to round.
 */
#include "conversion.h"

#include "list_writer.h"
#include "size_classifier.h"
#include "symbol_block.h"
#include "symbol_reader.h"

namespace tarvok {

bool convert(LineReader& map, const ExclusionSet* exclusions, TextWriter& list,
             ScanState* reached) {
  SymbolBlock block;
  ScanState scratch;
  ScanState& state = reached != nullptr ? *reached : scratch;
  state = ScanState::BeforeSymbolList;
  for (bool more = true; more;) {
    more = read_public_symbols(map, state, block);
    // Tested before the block is used, so after a failed read its symbols, the one held back
    // included, are not written.
    if (map.read_failed()) {
      return false;
    }
    classify_access_sizes(block);
    // The last symbol waits for its successor, unless the map has ended.
    const std::size_t ready = more ? block.size() - 1 : block.size();
    write_variable_list(block, ready, exclusions, list);
    block.keep_only_last();
  }
  return true;
}

}  // namespace tarvok
