// The output file of a conversion, replaced whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

namespace tarvok {

// Owns the file that a list is written to. For a regular output the list
// goes to a new temporary file beside it, which commit() renames over the
// output once it is complete; until then, and after any failure, the output
// shows exactly what it showed before, and the destructor removes the
// temporary file. Where a rename would be wrong (a device, a pipe, a file
// with more than one name) or cannot be had, the list is written to the
// output itself, emptied only after it was checked to be no input.
class OutputFile {
 public:
  enum class Opened { Yes, Refused, SameAsInput };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Prepares `name` for writing. Refused when it cannot be written;
  // SameAsInput when it is one of the files `inputs` identifies, which are
  // then left untouched.
  Opened open(const std::string& name, const std::vector<FileIdentity>& inputs);

  // Where the list is written; null until open() succeeded.
  std::FILE* stream() const { return m_file; }

  // Closes the list and puts it in place. False when any of that failed;
  // the output then still shows what it showed before, but for a direct
  // write, where the failure may have cut the list short.
  bool commit();

 private:
  bool is_input(std::FILE* file) const;
  // The output does not exist yet: made by the rename, or directly.
  Opened create(const std::string& name);
  // Writes to `file`, an output that is no input, emptying it first.
  Opened write_directly(std::FILE* file);
  // Where a rename was refused: the finished list copied into the output.
  bool copy_into_output();
  void discard();

  std::vector<FileIdentity> m_inputs;
  std::string m_target;     // the file that gets the list, links resolved
  std::string m_temporary;  // empty when writing directly
  std::FILE* m_file = nullptr;
  bool m_created = false;  // a direct write created the output
};

}  // namespace tarvok
