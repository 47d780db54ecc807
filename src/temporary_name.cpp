#include "temporary_name.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace tarvok {

// Where the system offers no random source the clock stands in; creating
// the file exclusively still keeps any other process from taking the name.
std::string temporary_suffix() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  try {
    std::random_device source;
    seed ^= (std::uint64_t{source()} << 32) | source();
  } catch (const std::exception&) {
  }
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string suffix = ".tmp-";
  while (suffix.size() < TEMPORARY_SUFFIX_SIZE) {
    suffix.push_back(letters[pick(generator)]);
  }
  return suffix;
}

}  // namespace tarvok
