#include "list_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline char* put_printable_part(char* out, std::string_view name) {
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

// The same for a name that may be read up to 32 bytes past its end, as the
// lines of a LineReader may: 32 bytes are tested and copied at a time, a
// byte failing when, taken as a signed number, it is below 32. Nearly every
// name fits in one step, so the loop's branch goes the same way for names
// of every length. `out` must have room for the whole name and 32 bytes
// more.
inline char* put_printable_part_padded(char* out, std::string_view name) {
#if defined(__SSE2__)
  static_assert(LineReader::HEAD_PADDING >= 32);
  const char* const bytes = name.data();
  const __m128i limit = _mm_set1_epi8(32);
  for (std::size_t at = 0;; at += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16), high);
    const auto failing = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(low, limit))) |
                         static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(high, limit)))
                             << 16;
    if (failing != 0 || at + 32 >= name.size()) {
      // The padding may hold the first failing byte: the name ends first.
      const std::size_t end =
          failing != 0 ? at + static_cast<std::size_t>(__builtin_ctz(failing)) : at + 32;
      return out + std::min(end, name.size());
    }
  }
#else
  return put_printable_part(out, name);
#endif
}

constexpr char hex_digits[] = "0123456789abcdef";

// The two lower-case hexadecimal digits of every byte value.
struct HexPairs {
  char pair[256][2];
  constexpr HexPairs() : pair() {
    for (int byte = 0; byte < 256; ++byte) {
      pair[byte][0] = hex_digits[byte >> 4];
      pair[byte][1] = hex_digits[byte & 0xF];
    }
  }
};
constexpr HexPairs hex_pairs;

// "%08x," of the address's low 16 bits: always 0000 and four digits, from
// two entries of the table.
inline char* put_address_field(char* out, std::uint32_t address) {
  std::memcpy(out, "0000", 4);
  std::memcpy(out + 4, hex_pairs.pair[(address >> 8) & 0xFF], 2);
  std::memcpy(out + 6, hex_pairs.pair[address & 0xFF], 2);
  out[8] = ',';
  return out + 9;
}

constexpr std::size_t ADDRESS_FIELD_SIZE = 9;
constexpr std::size_t MAX_TAIL_SIZE = 12;  // "(-128),0" and CR LF

// "(%d),0" and the line end.
inline char* put_tail(char* out, int size_code) {
  if (size_code >= 0 && size_code <= 9) {  // the codes that occur
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // "(" the digit "),0" CR LF, and one byte more, in one store.
    const std::uint64_t tail = 0x000A0D302C290028u | std::uint64_t('0' + size_code) << 8;
    std::memcpy(out, &tail, sizeof tail);
    return out + 7;
#else
    *out++ = '(';
    *out++ = static_cast<char>('0' + size_code);
#endif
  } else {
    *out++ = '(';
    out = std::to_chars(out, out + 4, size_code).ptr;
  }
  std::memcpy(out, "),0\r\n", 5);
  return out + 5;
}

// The part of a line that a name of at most this many bytes fills, in one
// reserve of the writer's buffer.
constexpr std::size_t NAME_SLACK = 32;  // what the copy of a name may write past it
constexpr std::size_t MOST_IN_PLACE =
    TextWriter::MAX_RESERVE - ADDRESS_FIELD_SIZE - NAME_SLACK - MAX_TAIL_SIZE;

// One line, formatted in place in the writer's buffer; `padded` tells
// whether the name may be read 32 bytes past its end.
inline void put_line(TextWriter& out, std::uint32_t address, std::string_view name, int size_code,
                     bool padded) {
  char* const at = out.reserve(ADDRESS_FIELD_SIZE + name.size() + NAME_SLACK + MAX_TAIL_SIZE);
  char* const field_end = put_address_field(at, address);
  char* const name_end =
      padded ? put_printable_part_padded(field_end, name) : put_printable_part(field_end, name);
  out.commit(put_tail(name_end, size_code));
}

// A line whose name is too long to be formatted in place in one piece.
[[gnu::noinline]] void write_long_line(TextWriter& out, std::uint32_t address,
                                       std::string_view name, int size_code) {
  constexpr std::size_t most = MOST_IN_PLACE;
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

// Formatted in place in the writer's buffer; a name too long for that goes
// through write() in parts.
inline void write_line(TextWriter& out, std::uint32_t address, std::string_view name, int size_code,
                       bool padded = false) {
  if (name.size() <= MOST_IN_PLACE) {
    put_line(out, address, name, size_code, padded);
  } else {
    write_long_line(out, address, name, size_code);
  }
}

}  // namespace

void write_list_line(TextWriter& out, std::uint32_t address, std::string_view name, int size_code) {
  write_line(out, address, name, size_code);
}

// With exclusions, the lookups of the whole block are made in steps, each
// over all of its names: the names hashed and their filter words fetched,
// then the filter asked and the slots of the names it lets through
// fetched, then the texts those slots point at, and last the answers. The
// lookups are independent, so each step's memory arrives while the step
// works on the other names, and a block holds enough of them to hide it.
void write_variable_list(const SymbolBlock& block, std::size_t count,
                         const ExclusionSet* exclusions, TextWriter& list) {
  if (exclusions == nullptr || exclusions->empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      const Symbol& symbol = block[i];
      if (in_window(symbol.address)) {
        write_line(list, symbol.address, block.name(symbol), symbol.size_code,
                   block.name_is_padded(symbol));
      }
    }
    return;
  }
  const TextSet& excluded = exclusions->lookup();
  constexpr std::size_t MOST = SymbolBlock::BLOCK_SYMBOLS;
  // Plain members, so that the array costs nothing to set up.
  struct Candidate {
    const char* name;
    std::size_t name_size;
    std::uint64_t hash;
    std::uint32_t address;
    std::int8_t size_code;
    bool padded;
    bool excluded;
  } candidates[MOST];
  std::uint16_t looked_up[MOST];
  std::size_t first_slots[MOST];
  static_assert(MOST <= 0x10000);
  std::size_t size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Symbol& symbol = block[i];
    if (in_window(symbol.address)) {
      Candidate& candidate = candidates[size++];
      const std::string_view name = block.name(symbol);
      candidate.name = name.data();
      candidate.name_size = name.size();
      candidate.padded = block.name_is_padded(symbol);
      candidate.hash = candidate.padded ? TextSet::hash_of_padded(name) : TextSet::hash_of(name);
      candidate.address = symbol.address;
      candidate.size_code = symbol.size_code;
      candidate.excluded = false;
      excluded.prefetch_filter(candidate.hash);
    }
  }
  std::size_t lookups = 0;
  for (std::size_t j = 0; j < size; ++j) {
    if (excluded.may_contain(candidates[j].hash)) {
      excluded.prefetch_slot(candidates[j].hash);
      looked_up[lookups++] = static_cast<std::uint16_t>(j);
    }
  }
  for (std::size_t k = 0; k < lookups; ++k) {
    first_slots[k] = excluded.first_to_compare(candidates[looked_up[k]].hash);
  }
  for (std::size_t k = 0; k < lookups; ++k) {
    Candidate& candidate = candidates[looked_up[k]];
    candidate.excluded =
        excluded.contains_from(std::string_view(candidate.name, candidate.name_size),
                               candidate.hash, first_slots[k], candidate.padded);
  }
  for (std::size_t j = 0; j < size; ++j) {
    const Candidate& candidate = candidates[j];
    if (!candidate.excluded) {
      write_line(list, candidate.address, std::string_view(candidate.name, candidate.name_size),
                 candidate.size_code, candidate.padded);
    }
  }
}

}  // namespace tarvok
