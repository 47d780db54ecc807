/*
 * Stores each exclusion line as one entry, joining a line that comes in pieces, and builds the
 * lookup once all are stored.
 */
#include "exclusion_set.h"

#include <string>

namespace tarvok {

static_assert(TextStore::PADDING <= LineReader::HEAD_PADDING);

void ExclusionSet::load(LineReader& file) {
  const auto add_whole_line = [&](std::string_view line) {
    m_lines.append_padded(line);  // the reader pads its lines
    ++m_count;
    return true;
  };
  std::string long_line;
  for (;;) {
    file.take_read_lines(add_whole_line);
    std::string_view line;
    if (!file.next_head(line)) {
      break;
    }
    if (file.head_is_whole()) {
      add_whole_line(line);
      continue;
    }
    long_line.assign(line);
    for (std::string_view piece; file.next_piece(piece);) {
      long_line.append(piece);
    }
    m_lines.append(long_line);
    ++m_count;
  }
  // Also reached after a failed read, with the lines stored so far, so the caller has to ask
  // read_failed().
  m_lookup.build(m_lines, m_count);
}

}  // namespace tarvok
