// libFuzzer target: the conversion read through a file system's reads, which
// the fuzz build makes a few bytes at a time, against the same conversion of
// the bytes held in memory. Every refill of the reader's window, every line
// carried over from one read to the next and every line longer than the
// window must give the same lines and the same list.
//
// Input layout: see fuzz_input.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "fake_file_system.h"
#include "fuzz_input.h"
#include "test_support.h"

namespace {

// A file in memory holding `bytes`, open in `files` for reading.
tarvok::NativeHandle file_of(tarvok::testing::FakeFileSystem& files, const std::string& bytes) {
  files.add_file("input", bytes);
  tarvok::NativeHandle file = tarvok::NO_HANDLE;
  if (files.open("input", tarvok::Access::Read, file) != tarvok::Status::Done) std::abort();
  return file;
}

std::vector<std::string> lines_from_memory(std::string_view bytes) {
  tarvok::LineReader reader(bytes);
  return tarvok::testing::all_lines(reader);
}

// The same through a stream, taking each line either whole or as a head
// and pieces, and sometimes leaving a long line's rest unread.
std::vector<std::string> lines_from_stream(const std::string& bytes, std::vector<bool>& skipped) {
  tarvok::testing::FakeFileSystem files;
  std::vector<std::string> lines;
  {
    tarvok::LineReader reader(files, file_of(files, bytes));
    std::string_view head;
    for (std::size_t n = 0;; ++n) {
      if (n % 3 == 0) {
        std::string line;
        if (!tarvok::testing::read_whole_line(reader, line)) break;
        lines.push_back(line);
        skipped.push_back(false);
        continue;
      }
      if (!reader.next_head(head)) break;
      std::string line(head);
      const bool whole = reader.head_is_whole();
      if (!whole && head.size() < tarvok::LineReader::MIN_HEAD) std::abort();
      const bool skip = !whole && n % 3 == 2;
      std::string_view piece;
      while (!skip && reader.next_piece(piece)) {
        if (piece.empty()) std::abort();
        line.append(piece);
      }
      lines.push_back(line);
      skipped.push_back(skip);
    }
    if (reader.read_failed()) std::abort();
  }
  return lines;
}

std::string convert(const std::string* exclusions, const std::string& map, bool from_streams) {
  if (!from_streams) {
    return exclusions != nullptr ? tarvok::testing::convert(map, *exclusions)
                                 : tarvok::testing::convert(map);
  }
  std::string output;
  tarvok::testing::FakeFileSystem exclusion_files;
  tarvok::testing::FakeFileSystem map_files;
  std::optional<tarvok::ExclusionSet> set;
  if (exclusions != nullptr) {
    tarvok::LineReader lines(exclusion_files, file_of(exclusion_files, *exclusions));
    set.emplace();
    set->load(lines);
    if (lines.read_failed()) std::abort();
  }
  tarvok::LineReader map_lines(map_files, file_of(map_files, map));
  tarvok::TextWriter writer(output);
  if (!tarvok::convert(map_lines, set ? &*set : nullptr, writer) || !writer.flush()) std::abort();
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = split_fuzz_input(data, size);
  const std::string map(input.map);
  const std::string exclusions(input.exclusions.value_or(std::string_view()));
  const std::string* exclusion_part = input.exclusions ? &exclusions : nullptr;

  const std::vector<std::string> expected = lines_from_memory(map);
  std::vector<bool> skipped;
  const std::vector<std::string> lines = lines_from_stream(map, skipped);
  if (lines.size() != expected.size()) std::abort();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line whose rest was left unread delivered its head, the text's start.
    if (skipped[i] ? expected[i].compare(0, lines[i].size(), lines[i]) != 0
                   : lines[i] != expected[i]) {
      std::abort();
    }
  }

  if (convert(exclusion_part, map, true) != convert(exclusion_part, map, false)) std::abort();
  return 0;
}
