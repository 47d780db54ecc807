// What no converter can beat on this machine: read the exclusion file and
// the map once each, in 128 KiB reads, with no parsing, and write as many
// bytes as the list has to a new file beside the output, in 512 KiB writes,
// renamed over the output; an output that exists and is no regular file (a
// device, a FIFO) is written into, as the tool writes such an output. Built
// static, as the tool is, so that it starts as fast. Timed beside the tool
// and `wc -l`, it shows how much of the tool's time is its own work.
//
//   usage: floor EXCLUSIONS MAP OUTPUT LIST_BYTES
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The sizes that made it fastest on the development machine.
constexpr std::size_t READ_CHUNK = 128 * 1024;
constexpr std::size_t WRITE_CHUNK = 512 * 1024;

// Reads `name` to its end in chunks; returns the bytes read, or -1.
long long read_through(const char* name, std::vector<char>& buffer) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    return -1;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  long long total = 0;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
    total += static_cast<long long>(got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? -1 : total;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fputs("usage: floor EXCLUSIONS MAP OUTPUT LIST_BYTES\n", stderr);
    return 2;
  }
  std::vector<char> buffer(READ_CHUNK);
  if (read_through(argv[1], buffer) < 0 || read_through(argv[2], buffer) < 0) {
    return 1;
  }
  const std::size_t list = std::strtoull(argv[4], nullptr, 10);
  // Renamed over a device, its file would replace the device itself.
  struct stat existing {};
  const bool in_place = stat(argv[3], &existing) == 0 && !S_ISREG(existing.st_mode);
  const std::string target = in_place ? std::string(argv[3]) : std::string(argv[3]) + ".tmp-floor";
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) {
    return 1;
  }
  std::setvbuf(out, nullptr, _IONBF, 0);
  buffer.assign(WRITE_CHUNK, 'x');
  for (std::size_t written = 0; written < list; written += buffer.size()) {
    std::fwrite(buffer.data(), 1, std::min(buffer.size(), list - written), out);
  }
  if (std::fclose(out) != 0 || (!in_place && std::rename(target.c_str(), argv[3]) != 0)) {
    return 1;
  }
  return 0;
}
