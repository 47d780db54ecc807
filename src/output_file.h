// The output file of a conversion, replaced whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "temporary_file.h"

namespace tarvok {

// Owns the file that a list is written to, and decides how the list gets
// there. A regular output gets the list through a temporary file that is
// complete and closed before the output is touched:
// - Rename: renamed over it, in the folder that was checked; a new output
//   only by a rename that never replaces, so that a file put there
//   meanwhile is checked first like any existing output;
// - InPlace: where a rename cannot keep what the output has (a file with
//   more than one name, a folder that takes no new file or keeps every
//   name, attributes or a rename this user is refused), copied into the
//   output under an exclusive lock, taken before it is overwritten and held
//   until it is closed, so that a second run waits instead of mixing its
//   list in. The temporary file then lies beside the output if the folder
//   allows it, else in the system's temporary folder, without a name where
//   the system can.
// - IntoStream: a regular file that the run was given open, named as one
//   of its own streams (/dev/stdout behind the shell's > or >>), is
//   written at its place in that open file, as the shell's redirection
//   says: the finished list is copied in, with room for it made first.
// A file that is not regular (a device, a pipe) gets the list as it is
// written: Direct.
//
// Until commit(), and after any failure before the copy, the output shows
// exactly what it showed before; the temporary file goes with the object.
class OutputFile {
 public:
  enum class Result { Done, Failed, SameAsInput, IsLinkMap };

  explicit OutputFile(FileSystem& files)
      : m_files(files), m_folder(files), m_system_temporary(files), m_temporary(files) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // Prepares `name` for writing. Failed when it cannot be written, when no
  // temporary file can be made for it, and when its identity or its content
  // cannot be read (either might be an input's); SameAsInput when it is one
  // of the files `inputs` identifies (which must outlive this object);
  // IsLinkMap when it is a link map. It is then left untouched.
  Result open(const std::string& name, const std::vector<FileIdentity>& inputs);

  // Where the list is written, after open() succeeded.
  NativeHandle list() const {
    return m_way == Way::Direct ? m_output.handle() : m_temporary.handle();
  }

  // Puts the written list in place. Failed when that failed: the output
  // then still shows what it showed before, but where the failure came
  // while the list was copied into it, which may cut it short. SameAsInput
  // and IsLinkMap when the file found at the output's name by then is
  // another, which is left as it is.
  Result commit();

 private:
  enum class Way { Direct, Rename, InPlace, IntoStream };

  // One try; nothing when the name led elsewhere between two steps, and the
  // whole check must start again.
  std::optional<Result> open_once(const std::string& name);
  // A FIFO, or an output that could be opened for writing but not for
  // reading.
  std::optional<Result> open_write_only(const std::string& name);
  std::optional<Result> open_regular(const std::string& name);
  Result open_new(const std::string& name);
  // One of the run's own open files, or nothing when `name` is no name
  // for one that is regular.
  std::optional<Result> open_own_stream(const std::string& name);
  Result write_in_place();
  // A temporary file without a name where the system allows it, beside the
  // output if its folder takes one, else in the system's temporary folder.
  Result create_copy_source();

  Result commit_by_rename();
  // Checks the file at the output's leaf as it is now, the one first
  // checked or another: the rename then replaces it, the list having taken
  // what it has, or it is written in place where a rename may not replace
  // it. Nothing to report (nullopt) where the rename may go on, or where
  // the leaf is missing, which makes the output a new one.
  std::optional<Result> check_leaf();
  // Opens the file at the output's leaf as it is there, and its identity.
  Status open_leaf(OpenFile& file, FileIdentity& identity);
  // The finished list copied into the output checked last, for one that a
  // rename may not replace after all.
  Result write_in_place_instead_of_rename();
  // The file the output's name leads to now becomes the one to write in
  // place: the one checked, or another put there meanwhile, if it is a
  // plain file. Nothing to report (nullopt) where it may be written.
  std::optional<Result> open_output_at_leaf();
  // Whether the output's name still leads to the file to write in place.
  bool output_still_at_leaf();
  // The finished list to copy from, `size` bytes, and the lock on
  // `lock_on`, which keeps other runs out until that file is closed.
  Status start_copy(NativeHandle lock_on, NativeHandle& list, std::uint64_t& size);
  Result copy_into_output();
  Result copy_into_stream();
  // Copies the finished list, `size` bytes from `list`, into the output
  // where it writes next, through `chunk`, a buffer of the copy's chunk
  // size; `copied` counts what went in.
  Status copy_list(NativeHandle list, char* chunk, std::uint64_t size, std::uint64_t& copied);
  // Closes the output after a whole copy. Where the close fails, calls
  // `take_back` with `spare`, a second handle to the output taken before
  // the copy, and fails.
  template <typename TakeBack>
  Result close_copied(const OpenFile& spare, TakeBack take_back);
  void discard();

  FileSystem& m_files;
  const std::vector<FileIdentity>* m_inputs = nullptr;
  Way m_way = Way::Direct;
  OpenFile m_output;        // while the list is written to it directly or in place
  OpenFile m_lock_file;     // the run's own stream opened again, for its lock
  FileIdentity m_identity;  // of the existing output that was checked
  bool m_is_new = false;    // no file had the output's name when it was checked
  // Declared before the temporary file, which refers to them until it is gone.
  OpenFolder m_folder;            // the output's, with the output as its leaf
  OpenFolder m_system_temporary;  // used only when the output's takes no new file
  TemporaryFile m_temporary;
};

}  // namespace tarvok
