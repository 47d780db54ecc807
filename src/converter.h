// Shared types, constants and capacities of the map-to-variable-list
// converter, and the run object whose member functions are its passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_file.h"
#include "text_set.h"
#include "text_store.h"

namespace tarvok {

// --- Capacities ---
// The sizes the tables were first laid out for, kept as the record of the
// original limits. Nothing stops, cuts or overflows at them: lines, tables
// and the -R option grow as far as memory allows.
inline constexpr std::size_t LINE_SIZE = 1024;
inline constexpr std::size_t OPTION_SIZE = 1024;
inline constexpr std::size_t MAX_SYMBOLS = 10000;
inline constexpr std::size_t MAX_EXCLUSIONS = 30000;

// --- Map layout ---
inline constexpr std::string_view SYMBOL_LIST_MARKER = "*** Public symbol list ***";
// ADDR stands in columns 10 to 13.
inline constexpr std::string_view ADDR_PREFIX = "          ADDR       ";
inline constexpr std::string_view BLANK_PREFIX = "                     ";

// Byte columns of a symbol line, counted from 0. Columns 26 to 29 are never
// read.
inline constexpr std::size_t ADDRESS_COLUMN = 21;  // both prefixes are 21 bytes
inline constexpr std::size_t ADDRESS_MAX_DIGITS = 5;
inline constexpr std::size_t UNDERSCORE_COLUMN = 30;
inline constexpr std::size_t NAME_COLUMN = 31;
// Columns 0 to 31 must exist; a line end in column 31 counts.
inline constexpr std::size_t MIN_SYMBOL_LINE_LENGTH = 32;

// --- Variable list ---
inline constexpr std::uint32_t WINDOW_FIRST = 0xF0000;
inline constexpr std::uint32_t WINDOW_LAST = 0xFFFFF;
inline constexpr std::int8_t UNCLASSIFIED_SIZE_CODE = 2;

// --- Exit statuses ---
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// --- Messages ---
// Shift_JIS (code page 932) bytes, written unchanged; "%s" is the file name.
inline constexpr char version_banner[] = "Tarvok_CA78K0R Ver.3.00\n";
// "%sのオープンに失敗しました。\n"
inline constexpr char open_failure_message[] =
    "%s\x82\xCC\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
// "%sの読み込みに失敗しました。\n"
inline constexpr char read_failure_message[] =
    "%s\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
// "%sの書き込みに失敗しました。\n"
inline constexpr char write_failure_message[] =
    "%s\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
// "%sは入力ファイルと同じです。\n"
inline constexpr char same_as_input_message[] =
    "%s\x82\xCD\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC6"
    "\x93\xAF\x82\xB6\x82\xC5\x82\xB7\x81\x42\n";
// Every form, the one thing new users get wrong about -R, and where the
// full story is. ASCII only, so that it reads the same under any code page.
inline constexpr char usage_text[] =
    "usage: tarvok_ca78k0r MAP_FILE OUTPUT_FILE\n"
    "       tarvok_ca78k0r -REXCLUSION_FILE MAP_FILE OUTPUT_FILE\n"
    "       tarvok_ca78k0r -V | -v\n"
    "-R and the exclusion file name are one argument: -Rskip.txt, not -R skip.txt.\n"
    "Read more: man tarvok_ca78k0r, or README.txt in the Windows zip.\n";

// The printable test: a byte passes unless its value, taken as a signed
// 8-bit number, is below 32. So control characters and every byte from 0x80
// up fail; the blank and 0x21 to 0x7F pass.
inline bool is_printable(char byte) { return static_cast<signed char>(byte) >= 32; }

// Whether `text` begins with `pattern`. The marker and the prefixes count
// only in column 0, so no other position is searched.
inline bool begins_with(std::string_view text, std::string_view pattern) {
  return text.substr(0, pattern.size()) == pattern;
}

enum class ScanState { BeforeSymbolList, InSymbolList };

// One collected symbol, in four bytes. Its text is kept in SymbolTable; see
// there.
struct SymbolRecord {
  std::uint32_t address : 24;  // five hexadecimal digits at most
  std::int32_t size_code : 8;
};

// The records in map order: fixed-size chunks, so that the table grows
// without moving what it holds and an empty one has allocated nothing.
class RecordTable {
 public:
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  SymbolRecord& operator[](std::size_t i) { return m_chunks[i >> CHUNK_BITS][i & CHUNK_MASK]; }
  const SymbolRecord& operator[](std::size_t i) const {
    return m_chunks[i >> CHUNK_BITS][i & CHUNK_MASK];
  }
  void push_back(const SymbolRecord& record) {
    if ((m_size & CHUNK_MASK) == 0) {
      add_chunk();
    }
    (*this)[m_size++] = record;
  }

  template <class Table, class Record>
  class Iterator {
   public:
    Iterator(Table& table, std::size_t index)
        : m_table(&table), m_index(index), m_at(index < table.size() ? &table[index] : nullptr) {}
    Record& operator*() const { return *m_at; }
    Record* operator->() const { return m_at; }
    Iterator& operator++() {
      ++m_index;
      m_at = (m_index & CHUNK_MASK) != 0 ? m_at + 1
             : m_index < m_table->size() ? &(*m_table)[m_index]
                                         : nullptr;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

   private:
    Table* m_table;
    std::size_t m_index;
    Record* m_at;
  };
  Iterator<RecordTable, SymbolRecord> begin() { return {*this, 0}; }
  Iterator<RecordTable, SymbolRecord> end() { return {*this, m_size}; }
  Iterator<const RecordTable, const SymbolRecord> begin() const { return {*this, 0}; }
  Iterator<const RecordTable, const SymbolRecord> end() const { return {*this, m_size}; }

 private:
  static constexpr unsigned CHUNK_BITS = 12;
  static constexpr std::size_t CHUNK_MASK = (std::size_t{1} << CHUNK_BITS) - 1;
  void add_chunk() {
    m_chunks.reserve(m_chunks.size() + 1);
    // Left uninitialised: every record is written when it is added.
    m_chunks.emplace_back(new SymbolRecord[std::size_t{1} << CHUNK_BITS]);
  }

  std::vector<std::unique_ptr<SymbolRecord[]>> m_chunks;
  std::size_t m_size = 0;
};

// The collected symbol lines in map order, duplicates included. The reader
// has checked the prefix, the underscore and column 31, and the later passes
// read only the address columns and the name, so a record's stored line text
// is those columns followed by the name: 21 to 25, then 31 to the line end.
struct SymbolTable {
  RecordTable records;
  TextStore line_texts;  // one per record, same order

  std::size_t count() const { return records.size(); }
  // The name in a stored line text, line end included.
  static std::string_view name_of(std::string_view line_text) {
    return line_text.substr(ADDRESS_MAX_DIGITS);
  }
};

// Lines of the exclusion file, each exactly as read with its line end. The
// set answers what a scan of the lines would answer.
struct ExclusionList {
  std::size_t count = 0;
  TextStore entries;
  TextSet lookup;
};

// One conversion: its streams and tables, and the passes over them. A run
// starts with empty tables; the caller opens the streams, loads the
// exclusion list if there is one, and calls convert().
class ConversionRun {
 public:
  std::optional<LineReader> exclusion_stream;
  std::optional<LineReader> map_stream;
  std::optional<TextWriter> output_stream;

  ExclusionList exclusion_list;
  SymbolTable symbol_table;

  // Runs the four passes below in their order, each once and to its end.
  // Returns false, having written nothing, when the map could not be read.
  bool convert();

  // Reads `exclusion_stream` to its end (or its first failed read) into
  // `exclusion_list`, one entry per line, blank lines included.
  void load_exclusion_list();
  // Reads `map_stream` to its end and appends one record for every symbol
  // line after the first marker line.
  void read_public_symbols();
  // Gives every record its address and the size code 2.
  void extract_symbol_fields();
  // Gives every record that has a successor the code for the distance to
  // that successor's address; the last record keeps 2.
  void classify_access_sizes();
  // Writes one line for each record in the window that is not excluded.
  void write_variable_list();
  // Whether `exclusion_list` holds an entry equal to `name`, byte for byte.
  bool is_excluded(std::string_view name) const;
};

}  // namespace tarvok
