// What differs between POSIX and Windows: opening files by name and telling
// whether two names reach the same file. One implementation per platform,
// chosen by the build.
#pragma once

#include <cstdio>

namespace tarvok {

// Opens `name` for reading bytes. Null when it cannot be opened, and for a
// directory, which Windows cannot open either.
std::FILE* open_for_reading(const char* name);

// Creates `name`, or empties it if it exists, for writing bytes; null when
// that fails. The name's bytes reach the C library unchanged.
std::FILE* open_for_writing(const char* name);

// Whether `path` names the regular file that `open_file` reads, however it is
// spelled (other links, relative paths). False when `path` does not exist.
bool is_same_file(std::FILE* open_file, const char* path);

}  // namespace tarvok
