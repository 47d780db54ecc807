// Conversions and readings of bytes in memory or in real files, through the
// same line layer and the same entry point as a real run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "converter.h"
#include "exclusion_set.h"
#include "file_system.h"
#include "text_file.h"

namespace tarvok::testing {

// A real file, gone once closed, that holds `bytes` and is read from its
// start through the system's own file system: the one place the unit tests
// make a file for a LineReader or a TextWriter.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view bytes = {}) : m_file(std::tmpfile()) {
    if (m_file != nullptr && !bytes.empty()) {
      std::fwrite(bytes.data(), 1, bytes.size(), m_file);
      std::fflush(m_file);
      std::rewind(m_file);
    }
  }
  ~ScratchFile() {
    if (m_file != nullptr) {
      std::fclose(m_file);
    }
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Null when no file could be made.
  std::FILE* get() const { return m_file; }
  NativeHandle handle() const { return fileno(m_file); }
  // All the file holds now, read from its start.
  std::string bytes() const {
    std::string bytes;
    std::rewind(m_file);
    char buffer[64 * 1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) {
      bytes.append(buffer, got);
    }
    return bytes;
  }

 private:
  std::FILE* m_file;
};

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

// The next line's whole text, its head and pieces put together; false at
// the end of the text or after a failed read.
inline bool read_whole_line(LineReader& reader, std::string& line) {
  std::string_view head;
  if (!reader.next_head(head)) {
    return false;
  }
  line.assign(head);
  for (std::string_view piece; !reader.head_is_whole() && reader.next_piece(piece);) {
    line.append(piece);
  }
  return true;
}

// Every line of `reader`, whole.
inline std::vector<std::string> all_lines(LineReader& reader) {
  std::vector<std::string> lines;
  for (std::string line; read_whole_line(reader, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The exclusion set of the exclusion file `bytes`.
inline ExclusionSet exclusion_set_of(std::string_view bytes) {
  LineReader lines(bytes);
  ExclusionSet set;
  set.load(lines);
  return set;
}

// The variable list for `map`, with the exclusion file `exclusions` if given.
inline std::string convert(std::string_view map,
                           std::optional<std::string_view> exclusions = std::nullopt) {
  std::optional<ExclusionSet> set;
  if (exclusions) {
    set.emplace(exclusion_set_of(*exclusions));
  }
  LineReader map_lines(map);
  std::string list;
  TextWriter writer(list);
  tarvok::convert(map_lines, set ? &*set : nullptr, writer);
  writer.flush();
  return list;
}

// The same through real files: the map and the exclusion file read through
// the reader's window, the list written to a file and read back. Where the
// map could not be read, the list is the string "read failed".
inline std::string convert_through_files(
    std::string_view map, std::optional<std::string_view> exclusions = std::nullopt) {
  const ScratchFile map_file(map);
  const ScratchFile exclusion_file(exclusions.value_or(std::string_view()));
  const ScratchFile list_file;
  if (map_file.get() == nullptr || exclusion_file.get() == nullptr || list_file.get() == nullptr) {
    return "no scratch file";
  }
  std::optional<ExclusionSet> set;
  if (exclusions) {
    LineReader lines(native_file_system(), exclusion_file.handle());
    set.emplace();
    set->load(lines);
  }
  LineReader map_lines(native_file_system(), map_file.handle());
  TextWriter writer(native_file_system(), list_file.handle());
  const bool read = tarvok::convert(map_lines, set ? &*set : nullptr, writer);
  if (!writer.flush()) {
    return "write failed";
  }
  return read ? list_file.bytes() : "read failed";
}

}  // namespace tarvok::testing
