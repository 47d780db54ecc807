// What differs between POSIX and Windows: the arguments, opening files,
// telling files apart, the temporary file a list is finished in, putting it
// in place, and what happens on an interrupt. One implementation per
// platform, chosen by the build.
//
// A file name is a byte string: on POSIX the argument's bytes unchanged, on
// Windows the UTF-8 form of the wide-character argument, so that the file
// opened is the file the user named whatever the ANSI code page can spell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvok {

// The arguments of the process, entry 0 included, as file names: `argv`,
// the process's own, on POSIX; on Windows the wide-character arguments of
// the process (`argv` only if the system cannot give them).
std::vector<std::string> program_arguments(int argc, const char* const argv[]);

// Writes `message` with `name` in place of its "%s", the name as messages
// show it: on POSIX unchanged; on Windows, to a file or a pipe, in the ANSI
// code page, as the narrow arguments would have spelt it, and to a console
// as the console's own text, the name as typed and the Shift_JIS text
// converted, so that it reads right under any console code page. Needs no
// memory of its own on POSIX, so that it can report a lack of memory.
void write_message(std::FILE* stream, const char* message, const std::string& name);

// A file size limit and a closed pipe make writes fail instead of ending the
// process. Every signal that would end the process (on Windows: Ctrl-C,
// Ctrl-Break, closing the console) first removes the temporary file, then
// ends it as the signal would have. Signals the caller ignored stay ignored.
void prepare_signal_handling();

// Between hold_interrupts() and release_interrupts() an interrupt waits, so
// that what is done meanwhile is done whole.
void hold_interrupts();
void release_interrupts();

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

// The identity of an open file; false when it cannot be read, which no
// caller may take for any answer.
bool identify(std::FILE* file, FileIdentity& identity);

enum class ExistingFile { Opened, Missing, Refused };
// Opens `name` for writing bytes if it exists, without emptying it. Missing
// when there is no such file; Refused when it exists but may not be written,
// or is a directory.
ExistingFile open_existing_for_writing(const std::string& name, std::FILE*& file);

// The file that `name` finally reaches through symbolic links, or `name`.
std::string link_target(const std::string& name);

// A folder held open: every later step (the check of a name, the temporary
// file, the rename) works in the folder that was opened, whatever its path
// leads to meanwhile.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { close(); }

  // Opens the folder that holds `path`; its last part is then leaf().
  bool open_parent_of(const std::string& path);
  // Opens the system's folder for temporary files.
  bool open_system_temporary();
  void close();
  bool is_open() const { return m_handle != NO_HANDLE; }
  const std::string& leaf() const { return m_leaf; }

  // Whether leaf() names, itself and not through a link, the file that
  // `identity` describes.
  bool leaf_is(const FileIdentity& identity) const;

  // Opens the file leaf() names, not through a link, for writing without
  // emptying it.
  std::FILE* open_leaf_for_writing() const;

 private:
  friend class TemporaryFile;
  static constexpr std::intptr_t NO_HANDLE = -1;
  std::intptr_t m_handle = NO_HANDLE;  // a descriptor, or a HANDLE
  std::string m_path;                  // with a separator at its end, or empty
  std::string m_leaf;
};

enum class Outcome { Done, Refused, Failed };

// The file a list is finished in: a new file that only its owner may read,
// removed by an interrupt until it is renamed or removed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Creates it in `folder`, named after `stem` and short enough for any
  // file system: out.lst.tmp-3kT9vQx0Lb. Refused when the folder does not
  // let this user create a file; Failed for every other reason.
  Outcome create(const Folder& folder, const std::string& stem);
  // The same, but for a file that is never renamed: where the system can,
  // a file without a name, which nothing can leave behind.
  Outcome create_unnamed(const Folder& folder, const std::string& stem);

  std::FILE* stream() const { return m_file; }

  // Gives it what the open file `original` has besides its bytes: the mode,
  // owner, group and extended attributes on POSIX; the hidden and system
  // attributes on Windows. Refused when the system does not let this user
  // set one of them; Failed when any other step failed.
  Outcome take_attributes_of(std::FILE* original);
  // Gives it the mode that creating a new file would have given.
  bool take_mode_of_new_file();

  // Flushes and closes the stream; false when that failed.
  bool close() {
    std::FILE* const file = m_file;
    m_file = nullptr;
    return file == nullptr || std::fclose(file) == 0;
  }
  // After close(): the bytes written, for reading from the start. Null when
  // they cannot be read.
  std::FILE* reread();

  // After close(): renames it over the leaf of the folder it is in. Refused
  // when the system will not replace the leaf by a rename, though it may be
  // written in place.
  Outcome rename_over(const Folder& folder);

  // Removes its name but keeps the bytes for reread(); false when that
  // failed, and remove() then tries once more.
  bool drop_name();
  void remove();

 private:
  // Takes the new file `handle` as the stream, with a second handle kept
  // for reread(); Failed, with the handle closed, when that cannot be had.
  Outcome adopt(std::intptr_t handle);
  void forget_name();

  std::FILE* m_file = nullptr;
  std::intptr_t m_reader = Folder::NO_HANDLE;  // a second handle, for reread()
  std::intptr_t m_folder = Folder::NO_HANDLE;
  std::string m_path;  // on POSIX relative to m_folder
};

// Takes an exclusive lock on the open file, waiting for others to release
// theirs; it lasts until the file is closed.
bool lock_exclusively(std::FILE* file);

// Empties an open regular file and writes from its start; false when that
// fails.
bool empty_file(std::FILE* file);

// Asks the system to back the `size` bytes at `start`, both multiples of
// 2 MiB, with large pages where it can; only advice, with no failure.
void advise_large_pages(void* start, std::size_t size);

}  // namespace tarvok
