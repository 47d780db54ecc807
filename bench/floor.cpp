// The least a converter that keeps the whole table must do, with no work of
// its own: read the map in 64 KiB chunks, touch as many bytes of fresh
// memory as the tool keeps, write a list of the tool's size to a new file
// beside the output and rename it over the output. Timed beside the tool
// and `wc -l`, it shows how much of the tool's time is its own.
//
//   usage: floor MAP OUTPUT KEPT_BYTES LIST_BYTES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fputs("usage: floor MAP OUTPUT KEPT_BYTES LIST_BYTES\n", stderr);
    return 2;
  }
  const std::size_t kept = std::strtoull(argv[3], nullptr, 10);
  const std::size_t list = std::strtoull(argv[4], nullptr, 10);
  constexpr std::size_t BLOCK = 1024 * 1024;  // the tool's largest store block

  std::FILE* map = std::fopen(argv[1], "rb");
  if (map == nullptr) {
    return 1;
  }
  std::setvbuf(map, nullptr, _IONBF, 0);
  std::vector<char> chunk(64 * 1024);
  std::size_t read_total = 0;
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), map)) > 0;) {
    read_total += got;
  }
  std::fclose(map);

  // One byte a page is enough to make the system provide the page.
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t touched = 0; touched < kept; touched += BLOCK) {
    const std::size_t size = std::min(BLOCK, kept - touched);
    blocks.emplace_back(new char[size]);
    for (std::size_t i = 0; i < size; i += 4096) {
      blocks.back()[i] = static_cast<char>(i);
    }
  }

  const std::string temporary = std::string(argv[2]) + ".tmp-floor";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    return 1;
  }
  std::setvbuf(out, nullptr, _IONBF, 0);
  const std::vector<char> bytes(64 * 1024, 'x');
  for (std::size_t written = 0; written < list; written += bytes.size()) {
    std::fwrite(bytes.data(), 1, std::min(bytes.size(), list - written), out);
  }
  if (std::fclose(out) != 0 || std::rename(temporary.c_str(), argv[2]) != 0) {
    return 1;
  }
  return read_total > 0 ? 0 : 1;
}
