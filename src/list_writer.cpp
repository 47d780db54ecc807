// Writing the variable list.
#include <charconv>
#include <cstring>

#include "converter.h"

namespace tarvok {

namespace {

bool in_window(std::uint32_t address) {
  return address >= WINDOW_FIRST && address <= WINDOW_LAST;
}

// The name up to its first byte that fails the printable test, as a rule
// the line end. Eight bytes are tested at a time: a byte fails when taking
// 0x20 from it borrows or its top bit is set, and the lowest byte flagged so
// is the first that fails (a borrow only flags bytes above the one it comes
// from).
std::string_view printable_part(std::string_view name) {
  std::size_t length = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t blanks = 0x2020202020202020u;
  constexpr std::uint64_t top_bits = 0x8080808080808080u;
  for (; length + 8 <= name.size(); length += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + length, sizeof word);
    const std::uint64_t failing = ((word - blanks) | word) & top_bits;
    if (failing != 0) {
      return name.substr(0, length + static_cast<std::size_t>(__builtin_ctzll(failing)) / 8);
    }
  }
#endif
  while (length < name.size() && is_printable(name[length])) {
    ++length;
  }
  return name.substr(0, length);
}

constexpr char hex_digits[] = "0123456789abcdef";

// "%08x," of the address's low 16 bits: always 0000 and four digits.
char* put_address_field(char* out, std::uint32_t address) {
  const std::uint32_t offset = address & 0xFFFF;
  std::memcpy(out, "0000", 4);
  out[4] = hex_digits[offset >> 12];
  out[5] = hex_digits[(offset >> 8) & 0xF];
  out[6] = hex_digits[(offset >> 4) & 0xF];
  out[7] = hex_digits[offset & 0xF];
  out[8] = ',';
  return out + 9;
}

constexpr std::size_t ADDRESS_FIELD_SIZE = 9;
constexpr std::size_t MAX_TAIL_SIZE = 12;  // "(-128),0" and CR LF

// "(%d),0" and the line end.
char* put_tail(char* out, int size_code) {
  *out++ = '(';
  out = std::to_chars(out, out + 4, size_code).ptr;
  std::memcpy(out, "),0\r\n", 5);
  return out + 5;
}

// One line of the list, formatted in place in the writer's buffer; a name
// too long for that goes through write().
void write_line(TextWriter& out, const SymbolRecord& record, std::string_view name) {
  const std::string_view printable = printable_part(name);
  if (printable.size() <= TextWriter::MAX_RESERVE - ADDRESS_FIELD_SIZE - MAX_TAIL_SIZE) {
    char* at = out.reserve(ADDRESS_FIELD_SIZE + printable.size() + MAX_TAIL_SIZE);
    at = put_address_field(at, record.address);
    std::memcpy(at, printable.data(), printable.size());
    out.commit(put_tail(at + printable.size(), record.size_code));
    return;
  }
  char field[ADDRESS_FIELD_SIZE];
  put_address_field(field, record.address);
  out.write(std::string_view(field, sizeof field));
  out.write(printable);
  char tail[MAX_TAIL_SIZE];
  const char* const end = put_tail(tail, record.size_code);
  out.write(std::string_view(tail, static_cast<std::size_t>(end - tail) - 2));
  out.end_line();
}

// Records are taken in batches: the exclusion lookups of a batch are
// independent, so their memory is fetched for all of them before the first
// is answered.
constexpr std::size_t BATCH = 16;

}  // namespace

bool ConversionRun::is_excluded(std::string_view name) const {
  return exclusion_list.lookup.contains(name);
}

void ConversionRun::write_variable_list() {
  TextWriter& out = *output_stream;
  const TextSet& excluded = exclusion_list.lookup;
  const RecordTable& records = symbol_table.records;
  TextStore::Cursor line_texts(symbol_table.line_texts);
  struct Candidate {
    std::string_view name;
    std::uint64_t hash;
  } batch[BATCH];
  for (std::size_t first = 0; first < records.size(); first += BATCH) {
    const std::size_t size = std::min(BATCH, records.size() - first);
    for (std::size_t i = 0; i < size; ++i) {
      Candidate& candidate = batch[i];
      candidate.name = SymbolTable::name_of(line_texts.next());
      if (!excluded.empty() && in_window(records[first + i].address)) {
        candidate.hash = TextSet::hash_of(candidate.name);
        excluded.prefetch(candidate.hash);
      }
    }
    for (std::size_t i = 0; i < size; ++i) {
      const SymbolRecord& record = records[first + i];
      const Candidate& candidate = batch[i];
      if (!in_window(record.address) ||
          (!excluded.empty() && excluded.contains(candidate.name, candidate.hash))) {
        continue;
      }
      write_line(out, record, candidate.name);
    }
  }
}

}  // namespace tarvok
