// The names of temporary files, alike on every platform.
#pragma once

#include <cstddef>
#include <string>

namespace tarvok {

// What follows the output's name in a temporary file's name, such as
// ".tmp-3kT9vQx0Lb": letters that no other process can guess.
std::string temporary_suffix();
inline constexpr std::size_t TEMPORARY_SUFFIX_SIZE = 15;

// The longest file name most file systems take (in UTF-16 units on
// Windows), and so the most of the output's name a temporary name keeps.
inline constexpr std::size_t NAME_LIMIT = 255;
inline constexpr std::size_t TEMPORARY_STEM_LIMIT = NAME_LIMIT - TEMPORARY_SUFFIX_SIZE;

}  // namespace tarvok
