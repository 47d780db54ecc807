// Writing the variable list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exclusion_set.h"
#include "symbol_block.h"
#include "text_file.h"

namespace tarvok {

// Writes one line of the list: the address's low 16 bits as "%08x,", the
// name up to its first byte that fails the printable test (as a rule its
// line end), then "(%d),0" with `size_code` and CR LF.
void write_list_line(TextWriter& list, std::uint32_t address, std::string_view name, int size_code);

// Writes the first `count` symbols of `block` that lie in the window
// 0xF0000 to 0xFFFFF and whose names `exclusions` (if given) lacks.
void write_variable_list(const SymbolBlock& block, std::size_t count,
                         const ExclusionSet* exclusions, TextWriter& list);

}  // namespace tarvok
