// Writing the variable list.
#include <charconv>

#include "converter.h"

namespace tarvok {

namespace {

bool in_window(std::uint32_t address) {
  return address >= WINDOW_FIRST && address <= WINDOW_LAST;
}

// The name up to its first byte that fails the printable test, as a rule
// the line end.
std::string_view printable_part(std::string_view name) {
  std::size_t length = 0;
  while (length < name.size() && is_printable(name[length])) {
    ++length;
  }
  return name.substr(0, length);
}

// "%08x," of the address's low 16 bits: always 0000 and four digits.
void write_address_field(TextWriter& out, std::uint32_t address) {
  static constexpr char digits[] = "0123456789abcdef";
  const std::uint32_t offset = address & 0xFFFF;
  const char field[] = {'0', '0', '0', '0', digits[offset >> 12], digits[(offset >> 8) & 0xF],
                        digits[(offset >> 4) & 0xF], digits[offset & 0xF], ','};
  out.write(std::string_view(field, sizeof field));
}

// "(%d),0" and the line end.
void write_tail(TextWriter& out, std::int8_t size_code) {
  char tail[16] = {'('};
  char* end = std::to_chars(tail + 1, tail + sizeof tail, size_code).ptr;
  for (const char byte : {')', ',', '0'}) {
    *end++ = byte;
  }
  out.write(std::string_view(tail, static_cast<std::size_t>(end - tail)));
  out.end_line();
}

}  // namespace

bool ConversionRun::is_excluded(std::string_view name) const {
  return exclusion_list.lookup.contains(name);
}

void ConversionRun::write_variable_list() {
  TextWriter& out = *output_stream;
  TextStore::Cursor line_texts(symbol_table.line_texts);
  for (const SymbolRecord& record : symbol_table.records) {
    const std::string_view name = SymbolTable::name_of(line_texts.next());
    if (!in_window(record.address) || is_excluded(name)) {
      continue;
    }
    write_address_field(out, record.address);
    out.write(printable_part(name));
    write_tail(out, record.size_code);
  }
}

}  // namespace tarvok
