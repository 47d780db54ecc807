// libFuzzer target: the whole conversion in memory, against the model of
// tests/unit/conversion_model.h, with the list's form checked as well.
//
// Input layout: see fuzz_input.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion_model.h"
#include "fuzz_input.h"
#include "test_support.h"

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Matches 0000[0-9a-f]{4},[\x20-\x7f]*\([0235]\),0\r\n, `line` being one
// line up to and including its LF.
bool is_output_line(std::string_view line) {
  constexpr std::string_view tail_end = "),0\r\n";
  // 9 bytes of address field, "(", a digit and the tail end.
  if (line.size() < 9 + 2 + tail_end.size() || line.substr(0, 4) != "0000" || line[8] != ',') {
    return false;
  }
  for (std::size_t i = 4; i < 8; ++i) {
    if (!is_lower_hex(line[i])) return false;
  }
  const std::size_t tail = line.size() - tail_end.size() - 2;  // at the "("
  if (line.substr(tail + 2) != tail_end || line[tail] != '(') return false;
  const char code = line[tail + 1];
  if (code != '0' && code != '2' && code != '3' && code != '5') return false;
  for (std::size_t i = 9; i < tail; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte > 0x7f) return false;
  }
  return true;
}

// The lines the map reader delivers: every output line comes from one.
std::size_t count_lines(std::string_view bytes) {
  tarvok::LineReader reader(bytes);
  return tarvok::testing::all_lines(reader).size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = split_fuzz_input(data, size);
  const std::string_view map = input.map;
  const std::string output = tarvok::testing::convert(map, input.exclusions);
  if (output != tarvok::model::convert(map, input.exclusions)) std::abort();

  // The output is whole lines, each of the one form.
  std::size_t output_lines = 0;
  for (std::size_t begin = 0; begin < output.size(); ++output_lines) {
    const std::size_t lf = output.find('\n', begin);
    if (lf == std::string::npos) std::abort();  // a line without its end
    if (!is_output_line(std::string_view(output).substr(begin, lf + 1 - begin))) std::abort();
    begin = lf + 1;
  }
  if (output_lines > count_lines(map)) std::abort();
  // A fresh run on the same bytes writes the same bytes.
  if (tarvok::testing::convert(map, input.exclusions) != output) std::abort();
  return 0;
}
