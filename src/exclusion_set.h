// The lines of the exclusion file, as a set to look symbol names up in.
#pragma once

#include <cstddef>
#include <string_view>

#include "text_file.h"
#include "text_set.h"
#include "text_store.h"

namespace tarvok {

// Every line of the exclusion file exactly as read, line end included, blank
// lines too. A name is excluded when it equals one of them byte for byte.
class ExclusionSet {
 public:
  // Reads `file` to its end, or its first failed read (see
  // LineReader::read_failed()), one entry per line. Throws std::bad_alloc
  // when memory runs out.
  void load(LineReader& file);

  bool empty() const { return m_lookup.empty(); }
  std::size_t count() const { return m_count; }
  // Whether a line equals `name`, byte for byte.
  bool contains(std::string_view name) const { return m_lookup.contains(name); }
  const TextSet& lookup() const { return m_lookup; }

 private:
  TextStore m_lines;
  std::size_t m_count = 0;
  TextSet m_lookup;
};

}  // namespace tarvok
