// A model of the conversion, written to be obviously right rather than fast:
// the whole map split into lines, every symbol kept, one pass per rule. It
// shares no code and no constant with the tool, so the two can be compared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvok::model {

// The lines of a text file: the text ends at its first Ctrl-Z, a line is
// the bytes up to and including the next LF (the last line may lack one), a
// CR LF pair reads as LF, and a zero byte ends its line's text.
inline std::vector<std::string> lines_of(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t length = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::string line(bytes.substr(0, length));
    bytes.remove_prefix(length);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      line.erase(line.size() - 2, 1);
    }
    lines.push_back(line.substr(0, line.find('\0')));
  }
  return lines;
}

struct ModelSymbol {
  std::uint32_t address;
  std::string name;
};

inline bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

inline std::vector<ModelSymbol> symbols_of(std::string_view map) {
  const std::string marker = "*** Public symbol list ***";
  const std::string addr_prefix = std::string(10, ' ') + "ADDR" + std::string(7, ' ');
  const std::string blank_prefix(21, ' ');
  std::vector<ModelSymbol> symbols;
  bool in_list = false;
  for (const std::string& line : lines_of(map)) {
    if (!in_list) {
      in_list = starts_with(line, marker);
      continue;
    }
    if (line.size() < 32 || line[30] != '_' || line[31] == '@' || line[31] == '?' ||
        !(starts_with(line, addr_prefix) || starts_with(line, blank_prefix))) {
      continue;
    }
    std::uint32_t address = 0;
    for (std::size_t i = 21; i < 26; ++i) {
      const std::string digits = "0123456789abcdef";
      const char lower =
          line[i] >= 'A' && line[i] <= 'F' ? static_cast<char>(line[i] + 32) : line[i];
      const std::size_t digit = digits.find(lower);
      if (lower == '\0' || digit == std::string::npos) {
        break;
      }
      address = address * 16 + static_cast<std::uint32_t>(digit);
    }
    symbols.push_back({address, line.substr(31)});
  }
  return symbols;
}

// The variable list of `map`, leaving out the lines of `exclusions`.
inline std::string convert(std::string_view map, std::optional<std::string_view> exclusions) {
  std::set<std::string> excluded;
  if (exclusions) {
    for (const std::string& line : lines_of(*exclusions)) {
      excluded.insert(line);
    }
  }
  const std::vector<ModelSymbol> symbols = symbols_of(map);
  std::string list;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    int code = 2;
    if (i + 1 < symbols.size()) {
      const auto distance = static_cast<std::int32_t>(symbols[i + 1].address - symbols[i].address);
      code = distance == 1 ? 0 : distance == 4 ? 5 : 3;
    }
    const ModelSymbol& symbol = symbols[i];
    if (symbol.address < 0xF0000 || symbol.address > 0xFFFFF || excluded.count(symbol.name) > 0) {
      continue;
    }
    char field[16];
    std::snprintf(field, sizeof field, "%08x,", static_cast<unsigned>(symbol.address & 0xFFFF));
    list += field;
    for (const char byte : symbol.name) {
      if (static_cast<signed char>(byte) < 32) {
        break;
      }
      list += byte;
    }
    list += "(" + std::to_string(code) + "),0\r\n";
  }
  return list;
}

}  // namespace tarvok::model
