// Writing the variable list.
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

// One line of the list, formatted in place in the writer's buffer; a name
// too long for that goes through write().
void write_line(TextWriter& out, const SymbolRecord& record, std::string_view name) {
  constexpr std::size_t most = TextWriter::MAX_RESERVE - ADDRESS_FIELD_SIZE - 8 - MAX_TAIL_SIZE;
  if (name.size() <= most) {
    char* const at = out.reserve(ADDRESS_FIELD_SIZE + name.size() + 8 + MAX_TAIL_SIZE);
    char* const name_end = put_printable_part(put_address_field(at, record.address), name);
    out.commit(put_tail(name_end, record.size_code));
    return;
  }
  char field[ADDRESS_FIELD_SIZE];
  put_address_field(field, record.address);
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
  const char* const end = put_tail(tail, record.size_code);
  out.write(std::string_view(tail, static_cast<std::size_t>(end - tail) - 2));
  out.end_line();
}

// Records are taken in batches, and the exclusion lookups of four batches
// are under way at once, each a step further: its names hashed and their
// filter words fetched, then the filter asked and the slots of the names it
// lets through fetched, then the texts those slots point at, and last the
// answer and the lines. The lookups are independent, so each step's memory
// arrives while the other batches are worked on.
constexpr std::size_t BATCH = 16;
constexpr std::size_t STEPS = 4;

struct Batch {
  struct Candidate {
    const SymbolRecord* record;
    std::string_view name;
    std::uint64_t hash;
    bool excluded;
  } candidates[BATCH];
  std::size_t size = 0;          // the batch's records in the window
  std::size_t looked_up[BATCH];  // those the exclusion filter lets through
  std::size_t lookups = 0;
};

}  // namespace

bool ConversionRun::is_excluded(std::string_view name) const {
  return exclusion_list.lookup.contains(name);
}

void ConversionRun::write_variable_list() {
  TextWriter& out = *output_stream;
  const TextSet& excluded = exclusion_list.lookup;
  const bool filtering = !excluded.empty();
  const RecordTable& records = symbol_table.records;
  TextStore::Cursor line_texts(symbol_table.line_texts);
  auto record = records.begin();
  const std::size_t batches = (records.size() + BATCH - 1) / BATCH;
  Batch ring[STEPS];
  // In round k, batch k takes its first step and batch k - 3 its last.
  for (std::size_t round = 0; round < batches + STEPS - 1; ++round) {
    if (round < batches) {
      Batch& batch = ring[round % STEPS];
      batch.size = 0;
      const std::size_t end = std::min(records.size(), (round + 1) * BATCH);
      for (std::size_t i = round * BATCH; i < end; ++i, ++record) {
        const std::string_view name = SymbolTable::name_of(line_texts.next());
        if (!in_window(record->address)) {
          continue;
        }
        Batch::Candidate& candidate = batch.candidates[batch.size++];
        candidate.record = &*record;
        candidate.name = name;
        candidate.excluded = false;
        if (filtering) {
          candidate.hash = TextSet::hash_of(name);
          excluded.prefetch_filter(candidate.hash);
        }
      }
    }
    if (filtering && round >= 1 && round - 1 < batches) {
      Batch& batch = ring[(round - 1) % STEPS];
      batch.lookups = 0;
      for (std::size_t i = 0; i < batch.size; ++i) {
        if (excluded.may_contain(batch.candidates[i].hash)) {
          excluded.prefetch_slot(batch.candidates[i].hash);
          batch.looked_up[batch.lookups++] = i;
        }
      }
    }
    if (filtering && round >= 2 && round - 2 < batches) {
      const Batch& batch = ring[(round - 2) % STEPS];
      for (std::size_t j = 0; j < batch.lookups; ++j) {
        excluded.prefetch_text(batch.candidates[batch.looked_up[j]].hash);
      }
    }
    if (round >= STEPS - 1) {
      Batch& batch = ring[(round - (STEPS - 1)) % STEPS];
      for (std::size_t j = 0; filtering && j < batch.lookups; ++j) {
        Batch::Candidate& candidate = batch.candidates[batch.looked_up[j]];
        candidate.excluded = excluded.contains(candidate.name, candidate.hash);
      }
      for (std::size_t i = 0; i < batch.size; ++i) {
        if (!batch.candidates[i].excluded) {
          write_line(out, *batch.candidates[i].record, batch.candidates[i].name);
        }
      }
    }
  }
}

}  // namespace tarvok
