// What the process is given and what it tells the user: the arguments as
// file names and the messages on standard error. One implementation per
// platform, chosen by the build.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarvok {

// The arguments of the process, entry 0 included, as file names (see
// file_system.h): `argv`, the process's own, on POSIX; on Windows the
// wide-character arguments of the process (`argv` only if the system cannot
// give them).
std::vector<std::string> program_arguments(int argc, const char* const argv[]);

// Writes `message` with `name` in place of its "%s", the name as messages
// show it: on POSIX unchanged; on Windows, to a file or a pipe, in the ANSI
// code page, as the narrow arguments would have spelt it, and to a console
// as the console's own text, the name as typed and the Shift_JIS text
// converted, so that it reads right under any console code page. Needs no
// memory of its own on POSIX, so that it can report a lack of memory.
void write_message(std::FILE* stream, const char* message, const std::string& name);

}  // namespace tarvok
