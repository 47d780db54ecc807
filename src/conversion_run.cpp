// The pass sequence of one conversion, and loading the exclusion list it
// filters by.
#include "converter.h"

static_assert(tarvok::TextStore::PADDING <= tarvok::LineReader::HEAD_PADDING);

namespace tarvok {

void ConversionRun::load_exclusion_list() {
  LineReader& exclusions = *exclusion_stream;
  std::string_view line;
  while (exclusions.next_head(line)) {
    if (exclusions.head_is_whole()) {
      exclusion_list.entries.append_padded(line);  // the reader pads its lines
    } else {
      LongText text;
      text.append(line);
      for (std::string_view piece; exclusions.next_piece(piece);) {
        text.append(piece);
      }
      exclusion_list.entries.adopt(text);
    }
    ++exclusion_list.count;
  }
  exclusion_list.lookup.build(exclusion_list.entries, exclusion_list.count);
}

bool ConversionRun::convert() {
  read_public_symbols();
  if (map_stream->read_failed()) {
    return false;
  }
  extract_symbol_fields();
  classify_access_sizes();
  write_variable_list();
  return true;
}

}  // namespace tarvok
