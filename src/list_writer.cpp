#include "list_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "converter.h"

namespace tarvok {

namespace {

bool in_window(std::uint32_t address) { return address >= WINDOW_FIRST && address <= WINDOW_LAST; }

// Copies to `out` the name up to its first byte that fails the printable
// test, as a rule the line end, and returns the end of the copy. `out` must
// have room for the whole name and eight bytes more. Eight bytes are tested
// and copied at a time: a byte fails when taking 0x20 from it borrows or its
// top bit is set, and the lowest byte flagged so is the first that fails (a
// borrow only flags bytes above the one it comes from). The bytes copied
// after that one are not counted.
char* put_printable_part(char* out, std::string_view name) {
  const char* const bytes = name.data();
  const std::size_t size = name.size();
  std::size_t length = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t blanks = 0x2020202020202020u;
  constexpr std::uint64_t top_bits = 0x8080808080808080u;
  const auto failing_in = [](std::uint64_t word) { return ((word - blanks) | word) & top_bits; };
  const auto first_failing = [](std::uint64_t failing) {
    return static_cast<std::size_t>(__builtin_ctzll(failing)) / 8;
  };
  std::uint64_t word;
  for (; length + 8 <= size; length += 8) {
    std::memcpy(&word, bytes + length, sizeof word);
    std::memcpy(out + length, &word, sizeof word);
    if (const std::uint64_t failing = failing_in(word)) {
      return out + length + first_failing(failing);
    }
  }
  if (length > 0 && length < size) {
    // The last eight bytes, of which those before `length` have passed.
    const std::size_t from = size - 8;
    std::memcpy(&word, bytes + from, sizeof word);
    std::memcpy(out + from, &word, sizeof word);
    const std::uint64_t failing = failing_in(word) >> (8 * (length - from));
    return out + (failing == 0 ? size : length + first_failing(failing));
  }
#endif
  for (; length < size && is_printable(bytes[length]); ++length) {
    out[length] = bytes[length];
  }
  return out + length;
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
  if (size_code >= 0 && size_code <= 9) {
    *out++ = static_cast<char>('0' + size_code);  // the codes that occur
  } else {
    out = std::to_chars(out, out + 4, size_code).ptr;
  }
  std::memcpy(out, "),0\r\n", 5);
  return out + 5;
}

}  // namespace

// Formatted in place in the writer's buffer; a name too long for that goes
// through write().
void write_list_line(TextWriter& out, std::uint32_t address, std::string_view name, int size_code) {
  constexpr std::size_t most = TextWriter::MAX_RESERVE - ADDRESS_FIELD_SIZE - 8 - MAX_TAIL_SIZE;
  if (name.size() <= most) {
    char* const at = out.reserve(ADDRESS_FIELD_SIZE + name.size() + 8 + MAX_TAIL_SIZE);
    char* const name_end = put_printable_part(put_address_field(at, address), name);
    out.commit(put_tail(name_end, size_code));
    return;
  }
  char field[ADDRESS_FIELD_SIZE];
  put_address_field(field, address);
  out.write(std::string_view(field, sizeof field));
  for (std::size_t at = 0;; at += most) {
    // The name in parts that fit the buffer, up to its first failing byte.
    char* const part = out.reserve(most + 8);
    const std::string_view rest = name.substr(at, most);
    char* const end = put_printable_part(part, rest);
    out.commit(end);
    if (static_cast<std::size_t>(end - part) < rest.size() || at + most >= name.size()) {
      break;
    }
  }
  char tail[MAX_TAIL_SIZE];
  const char* const end = put_tail(tail, size_code);
  out.write(std::string_view(tail, static_cast<std::size_t>(end - tail) - 2));
  out.end_line();
}

// With exclusions, the symbols are taken in groups whose lookups are made
// in steps, each over the whole group: the names hashed and their filter
// words fetched, then the filter asked and the slots of the names it lets
// through fetched, then the texts those slots point at, and last the
// answers. The lookups are independent, so each step's memory arrives while
// the step works on the other names.
void write_variable_list(const SymbolBlock& block, std::size_t count,
                         const ExclusionSet* exclusions, TextWriter& list) {
  if (exclusions == nullptr || exclusions->empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      const Symbol& symbol = block[i];
      if (in_window(symbol.address)) {
        write_list_line(list, symbol.address, block.name(symbol), symbol.size_code);
      }
    }
    return;
  }
  const TextSet& excluded = exclusions->lookup();
  constexpr std::size_t GROUP = 64;
  struct Candidate {
    const Symbol* symbol;
    std::string_view name;
    std::uint64_t hash;
    bool excluded;
  } candidates[GROUP];
  std::size_t looked_up[GROUP];
  for (std::size_t first = 0; first < count; first += GROUP) {
    std::size_t size = 0;
    for (std::size_t i = first; i < std::min(count, first + GROUP); ++i) {
      if (in_window(block[i].address)) {
        Candidate& candidate = candidates[size++];
        candidate.symbol = &block[i];
        candidate.name = block.name(block[i]);
        candidate.hash = TextSet::hash_of(candidate.name);
        candidate.excluded = false;
        excluded.prefetch_filter(candidate.hash);
      }
    }
    std::size_t lookups = 0;
    for (std::size_t j = 0; j < size; ++j) {
      if (excluded.may_contain(candidates[j].hash)) {
        excluded.prefetch_slot(candidates[j].hash);
        looked_up[lookups++] = j;
      }
    }
    for (std::size_t k = 0; k < lookups; ++k) {
      excluded.prefetch_text(candidates[looked_up[k]].hash);
    }
    for (std::size_t k = 0; k < lookups; ++k) {
      Candidate& candidate = candidates[looked_up[k]];
      candidate.excluded = excluded.contains(candidate.name, candidate.hash);
    }
    for (std::size_t j = 0; j < size; ++j) {
      if (!candidates[j].excluded) {
        const Symbol& symbol = *candidates[j].symbol;
        write_list_line(list, symbol.address, candidates[j].name, symbol.size_code);
      }
    }
  }
}

}  // namespace tarvok
