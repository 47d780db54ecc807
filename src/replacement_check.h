// Whether a file found at the output's name may be replaced by a list.
#pragma once

#include <string_view>
#include <vector>

#include "file_system.h"

namespace tarvok {

enum class Replaceable { Yes, SameAsInput, LinkMap, Unknown };

// Whether `identity` is that of one of `inputs`.
bool is_one_of(const FileIdentity& identity, const std::vector<FileIdentity>& inputs);

// A section heading of a link map, such as "*** Memory map ***" or
// "*** Public symbol list ***": three asterisks and a blank, words, a blank
// and three asterisks, from column 0. Every section of a map begins with
// one, and no line of a list can begin with an asterisk.
bool is_section_heading(std::string_view line);

// Whether the open file `file`, with `identity`, may be replaced by a list:
// not when it is one of `inputs`, nor when it is a link map (it holds a
// section heading). Unknown when its content cannot be read, for it might be
// a map. The content is read from the current position through `file`
// itself, never by its name again, which may lead elsewhere by then; a list
// shows itself by its first line, so replacing one reads no more.
Replaceable may_replace(FileSystem& files, NativeHandle file, const FileIdentity& identity,
                        const std::vector<FileIdentity>& inputs);

}  // namespace tarvok
