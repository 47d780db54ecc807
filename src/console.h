// What the process is given and what it tells the user: the arguments as
// file names and the messages on standard error. One implementation per
// platform, chosen by the build.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "converter.h"

namespace tarvok {

// The arguments of the process, entry 0 included, as file names (see
// file_system.h): `argv`, the process's own, on POSIX; on Windows the
// wide-character arguments of the process (`argv` only if the system cannot
// give them).
std::vector<std::string> program_arguments(int argc, const char* const argv[]);

// Chooses the form in which messages are written from the locale that the
// environment names (LC_ALL, LC_CTYPE or LANG, the first that is set):
// UTF-8 where that is a UTF-8 locale, as POSIX tools with translated
// messages do, whether or not it is installed; Shift_JIS bytes everywhere
// else (the C and POSIX locales, a Shift_JIS one), and until this is
// called. On Windows messages are always Shift_JIS bytes to a file or a
// pipe and text to a console, so there is nothing to choose.
void choose_message_form();

// The form of `message` that write_message() writes, "%s" and all.
const char* message_format(const Message& message);

// Writes `message` with `name` in place of its "%s", the name as messages
// show it: on POSIX its bytes unchanged; on Windows, to a file or a pipe,
// in the ANSI code page, as the narrow arguments would have spelt it, and
// to a console as the console's own text, the name as typed and the
// Japanese text converted, so that it reads right under any console code
// page. Needs no memory of its own on POSIX, so that it can report a lack
// of memory.
void write_message(std::FILE* stream, const Message& message, std::string_view name);

// Writes `text` to `stream` whole, as write_message() does: on POSIX
// straight to the stream's descriptor, waiting while a standard error that
// was made non-blocking is full and going on after a write that a signal
// interrupted. False when that fails.
bool write_text(std::FILE* stream, std::string_view text);

}  // namespace tarvok
