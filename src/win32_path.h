// Windows only: file names between the tool's UTF-8 and the system's
// UTF-16, and the form that the wide file functions are given.
#pragma once

#include <string>

namespace tarvok::win32 {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

// The form of `name` for the wide file functions. A name that is long, or
// whose full path is long (from a deep current folder), takes the \\?\ form
// of its full path, which the system's limit of 260 characters does not bind:
// \\?\C:\..., \\?\UNC\server\share\... for a network path, and \\?\... for
// a device path written \\.\... or //?/.... A name already in the \\?\ form,
// and a short name with a short full path, stay as they are.
std::wstring extended_path(const std::wstring& name);

}  // namespace tarvok::win32
