// The output file of a conversion, replaced whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

namespace tarvok {

// Owns the file that a list is written to. A regular output gets the list
// through a temporary file that is complete, flushed and closed before the
// output is touched:
// - renamed over it where that is possible, in the folder that was checked;
// - otherwise (a file with more than one name, a folder that takes no new
//   file, a refused rename) copied into the output under an exclusive lock,
//   taken before it is emptied and held until it is closed, so that a
//   second run waits instead of mixing its list in. The temporary file then
//   lies beside the output if the folder allows it, else in the system's
//   temporary folder.
// Until commit(), and after any failure before the copy, the output shows
// exactly what it showed before, and the destructor removes the temporary
// file. A device or pipe gets the list as it is written.
class OutputFile {
 public:
  enum class Opened { Yes, Refused, SameAsInput, IsLinkMap };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Prepares `name` for writing. Refused when it cannot be written, or no
  // temporary file can be made for it; SameAsInput when it is one of the
  // files `inputs` identifies; IsLinkMap when it holds a public symbol list
  // marker line, as a map and no list does. Those are then left untouched.
  Opened open(const std::string& name, const std::vector<FileIdentity>& inputs);

  // Where the list is written; null until open() succeeded.
  std::FILE* stream() const;

  // Closes the list and puts it in place. False when any of that failed;
  // the output then still shows what it showed before, but where the
  // failure came while the list was copied into it, which may cut it short.
  bool commit();

 private:
  enum class Way {
    Direct,   // a device or pipe, written as the list is made
    Rename,   // the temporary file renamed over the output
    InPlace,  // the temporary file copied into the open output
  };

  Opened open_regular(std::FILE* existing, const std::string& name);
  Opened open_new(const std::string& name);
  // The output stays open in m_output; the temporary file goes beside it or
  // else into the system's temporary folder.
  Opened write_in_place(std::FILE* existing);
  // Copies the finished temporary file into m_output under a lock.
  bool copy_into_output();
  void discard();

  Way m_way = Way::Direct;
  std::FILE* m_output = nullptr;  // the output itself, while it is written in place
  FileIdentity m_identity;        // of the existing output, checked to be no input
  // Declared before the temporary file, which refers to them until it is gone.
  Folder m_folder;            // the output's, with the output as its leaf
  Folder m_system_temporary;  // used only when the output's takes no new file
  TemporaryFile m_temporary;
};

}  // namespace tarvok
