// Runs built from bytes in memory, through the same line layer and passes as
// a real run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter.h"

namespace tarvok::testing {

// A map whose symbol list starts at once, followed by `lines`.
inline std::string map_with_symbols(const std::vector<std::string>& lines) {
  std::string map = std::string(SYMBOL_LIST_MARKER) + "\r\n";
  for (const std::string& line : lines) {
    map += line;
  }
  return map;
}

// A symbol line with the given prefix, address columns and name (after the
// underscore), ending with CR LF.
inline std::string symbol_line(std::string_view address, std::string_view name,
                               std::string_view prefix = BLANK_PREFIX) {
  return std::string(prefix) + std::string(address) + "    _" + std::string(name) + "\r\n";
}

// Reads `map` and extracts the fields: the table as the later passes see it.
inline void read_map(ConversionRun& run, std::string_view map) {
  run.map_stream.emplace(map);
  run.read_public_symbols();
  run.extract_symbol_fields();
}

// The names of the records, in table order.
inline std::vector<std::string> record_names(const ConversionRun& run) {
  std::vector<std::string> names;
  TextStore::Cursor texts(run.symbol_table.line_texts);
  for (std::size_t i = 0; i < run.symbol_table.count(); ++i) {
    names.emplace_back(SymbolTable::name_of(texts.next()));
  }
  return names;
}

// The variable list for `map`, with the exclusion file `exclusions` if given.
inline std::string convert(std::string_view map,
                           std::optional<std::string_view> exclusions = std::nullopt) {
  ConversionRun run;
  if (exclusions) {
    run.exclusion_stream.emplace(*exclusions);
    run.load_exclusion_list();
  }
  std::string list;
  run.map_stream.emplace(map);
  run.output_stream.emplace(list);
  run.convert();
  run.output_stream->flush();
  return list;
}

}  // namespace tarvok::testing
