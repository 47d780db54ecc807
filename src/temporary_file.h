// The file a list is finished in before it is put in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_system.h"

namespace tarvok {

// The longest file name most file systems take (in UTF-16 units on
// Windows), and what of the output's name a temporary name keeps before
// its suffix.
inline constexpr std::size_t NAME_LIMIT = 255;
inline constexpr std::size_t TEMPORARY_SUFFIX_SIZE = 15;  // ".tmp-3kT9vQx0Lb"

// A new file, as a rule one that only its owner may read, removed when it
// goes, on every failure, and by an interrupt for as long as it has a name.
class TemporaryFile {
 public:
  explicit TemporaryFile(FileSystem& files) : m_files(files) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Creates it in `folder` (which must outlive it), named after `stem` and
  // short enough for any file system, such as out.lst.tmp-3kT9vQx0Lb, open
  // to whom `who` says. Refused when the folder does not let this user
  // create a file, and when it keeps every name made in it, which then could
  // never be removed; Failed for every other reason.
  Status create_named(const Folder& folder, const std::string& stem,
                      NewFile who = NewFile::OwnerOnly);
  // The same, for a file that is never renamed: without a name where the
  // system can (see FileSystem::create_unnamed_at), else named and its name
  // removed at once.
  Status create_unnamed(const Folder& folder, const std::string& stem);

  // Where the list is written, until finish_writing().
  NativeHandle handle() const { return m_writer.handle(); }
  // Takes note of what writing will take from the file as it is now (its
  // set-user-ID bit, say: see FileSystem::marks_of), for finish_writing()
  // to give back.
  Status hold_privileges();
  // Ends the writing with what the system reports on closing, such as a
  // delayed write that failed, and gives back what hold_privileges() noted.
  // The file itself stays open.
  Status finish_writing();

  // After finish_writing(): renames it to `leaf` in `folder`, as
  // FileSystem::rename_at() does.
  Status rename_to(const Folder& folder, const std::string& leaf, Replace replace);
  // After finish_writing(): the file, for reading from its start, and its
  // size.
  Status reread(NativeHandle& file, std::uint64_t& size);

  // After finish_writing(): gives it the owner, group, mode and attributes
  // of `file`, as FileSystem::copy_attributes() does.
  Status take_attributes_of(NativeHandle file);

  // Removes its name but keeps its bytes for reread().
  Status drop_name();
  bool has_name() const { return m_folder != nullptr; }
  void remove();

 private:
  // Takes the new `file` as the one written, with a second handle that
  // keeps it open after the writing.
  Status adopt(NativeHandle file);
  void forget_name();

  FileSystem& m_files;
  OpenFile m_writer;
  OpenFile m_keeper;
  bool m_holds_privileges = false;
  FileMarks m_privileges;
  const Folder* m_folder = nullptr;  // while it has a name
  std::string m_name;
};

// What follows the output's name in a temporary file's name: ".tmp-" and
// ten letters that no other process can guess.
std::string temporary_suffix();

// The most of `stem` that a temporary name keeps: at most
// NAME_LIMIT - TEMPORARY_SUFFIX_SIZE bytes, cut between two characters.
std::string temporary_stem(const std::string& stem);

}  // namespace tarvok
