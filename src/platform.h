// What differs between POSIX and Windows: the arguments, opening files,
// telling files apart, replacing a file by another, and what happens on an
// interrupt. One implementation per platform, chosen by the build.
//
// A file name is a byte string: on POSIX the argument's bytes unchanged, on
// Windows the UTF-8 form of the wide-character argument, so that the file
// opened is the file the user named whatever the ANSI code page can spell.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvok {

// The arguments of the process, entry 0 included, as file names. `argv` is
// used as it is unless it is the process's own, which on Windows is taken
// again in wide characters.
std::vector<std::string> program_arguments(int argc, const char* const argv[]);

// Writes `message` with `name` in place of its "%s", the name as messages
// show it: on POSIX unchanged; on Windows, to a file or a pipe, in the ANSI
// code page, as the narrow arguments would have spelt it, and to a console
// as the console's own text, the name as typed and the Shift_JIS text
// converted, so that it reads right under any console code page. Needs no
// memory of its own on POSIX, so that it can report a lack of memory.
void write_message(std::FILE* stream, const char* message, const std::string& name);

// A file size limit and a closed pipe make writes fail instead of ending the
// process; an interrupt or termination removes the temporary file (see
// create_temporary_beside) and then ends the process as it would have.
void prepare_signal_handling();

// What tells two open files apart, and what kind of file one is.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t link_count = 0;
  bool regular = false;  // a regular file, not a device, pipe or directory

  // Only regular files count: reading and writing one device, such as
  // /dev/null, loses nothing.
  bool is_same_file(const FileIdentity& other) const {
    return regular && other.regular && device == other.device && index == other.index;
  }
};

// Opens `name` for reading bytes. Null when it cannot be opened, and for a
// directory, which Windows cannot open either.
std::FILE* open_for_reading(const std::string& name);

// The identity of an open file; a file that cannot be asked counts as no
// regular file.
FileIdentity identify(std::FILE* file);

enum class ExistingFile { Opened, Missing, Refused };
// Opens `name` for writing bytes if it exists, without emptying it. Missing
// when there is no such file; Refused when it exists but may not be written,
// or is a directory.
ExistingFile open_existing_for_writing(const std::string& name, std::FILE*& file);

// Creates `name` for writing bytes; null when it exists or cannot be made.
std::FILE* create_for_writing(const std::string& name);

// Empties an open regular file; false when that fails.
bool empty_file(std::FILE* file);

// The file that `name` finally reaches through symbolic links, or `name`.
std::string link_target(const std::string& name);

// Whether `name` reaches the file that `identity` describes.
bool names_file(const std::string& name, const FileIdentity& identity);

enum class Creation { Created, Exists, Failed };
// Creates the new file `name` for writing bytes, with the permissions a new
// output would get. Until it is renamed or removed, an interrupt removes it.
Creation create_temporary(const std::string& name, std::FILE*& file);

// Gives `to` the permission bits of `from`, and its owner and group where
// the process may set them.
void copy_permissions(std::FILE* from, std::FILE* to);

enum class Replacement { Done, Refused, Failed };
// Renames the closed file `temporary` over `target`. Refused when the system
// will not replace `target` by a rename, though it might be written in place.
Replacement replace_by_temporary(const std::string& temporary, const std::string& target);

// Removes `name`; for a temporary file, also ends its removal on interrupt.
void remove_file(const std::string& name);

}  // namespace tarvok
