// The input layout of the conversion targets: the bytes before the first
// 0xFF are the exclusion file and the bytes after it the map; without a 0xFF
// the whole input is the map and there is no exclusion file (the plain form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

struct FuzzInput {
  std::optional<std::string_view> exclusions;
  std::string_view map;
};

inline FuzzInput split_fuzz_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xff');
  if (split == std::string_view::npos) {
    return {std::nullopt, input};
  }
  return {input.substr(0, split), input.substr(split + 1)};
}
