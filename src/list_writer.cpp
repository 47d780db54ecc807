// Writing the variable list.
#include <array>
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
  const std::array<char, 9> field = {
      '0', '0', '0', '0', digits[(offset >> 12) & 0xF], digits[(offset >> 8) & 0xF],
      digits[(offset >> 4) & 0xF], digits[offset & 0xF], ','};
  out.write(std::string_view(field.data(), field.size()));
}

// "(%d),0" and the line end.
void write_tail(TextWriter& out, std::int8_t size_code) {
  std::array<char, 8> code{};
  const auto written = std::to_chars(code.data(), code.data() + code.size(), size_code);
  out.write("(");
  out.write(std::string_view(code.data(), static_cast<std::size_t>(written.ptr - code.data())));
  out.write("),0");
  out.end_line();
}

}  // namespace

bool ConversionRun::is_excluded(std::string_view name) const {
  return exclusion_list.count != 0 && exclusion_list.lookup.count(name) != 0;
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
