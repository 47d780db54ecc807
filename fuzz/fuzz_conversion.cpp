// libFuzzer target: the whole conversion in memory, with properties checked
// on every input.
//
// Input layout: see fuzz_input.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter.h"
#include "fuzz_input.h"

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

// One conversion, run the way the driver runs it, into a string.
std::string convert(const std::string_view* exclusions, std::string_view map) {
  std::string output;
  tarvok::ConversionRun run;
  if (exclusions != nullptr) {
    run.exclusion_stream.emplace(*exclusions);
    run.load_exclusion_list();
  }
  run.map_stream.emplace(map);
  run.output_stream.emplace(output);
  // Bytes in memory are always read to their end, and a string never fails.
  if (!run.convert() || !run.output_stream->flush()) std::abort();
  return output;
}

// The lines the map reader delivers: every output line comes from one.
std::size_t count_lines(std::string_view bytes) {
  tarvok::LineReader reader(bytes);
  std::size_t lines = 0;
  std::string_view line;
  while (reader.next_line(line)) ++lines;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = split_fuzz_input(data, size);
  const std::string_view map = input.map;
  const std::string_view* exclusion_part = input.exclusions ? &*input.exclusions : nullptr;

  const std::string output = convert(exclusion_part, map);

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
  if (convert(exclusion_part, map) != output) std::abort();
  return 0;
}
