#include <io.h>
#include <windows.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "console.h"
#include "win32_path.h"

// The C runtime's own split of the command line into wide arguments, the
// same split it makes for the narrow ones.
struct WideStartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand,
                              WideStartupInfo* startup);

namespace tarvok {

namespace {

using win32::utf8;
using win32::wide;

HANDLE handle_of(std::FILE* file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// The console that `stream` writes to, or null when it goes to a file, a
// pipe or a device such as NUL.
HANDLE console_of(std::FILE* stream) {
  const HANDLE handle = handle_of(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR ||
      GetConsoleMode(handle, &mode) == 0) {
    return nullptr;
  }
  return handle;
}

// Appends the Shift_JIS (code page 932) bytes of `text` to `out` as UTF-16,
// each LF as CR LF, as the C runtime ends a line on standard error. False
// when the system cannot convert them.
bool append_from_code_page_932(std::string_view text, std::wstring& out) {
  if (text.empty()) {
    return true;
  }
  const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) {
    return false;
  }
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      converted.data(), length);
  for (const wchar_t character : converted) {
    if (character == L'\n') {
      out += L'\r';
    }
    out += character;
  }
  return true;
}

// Writes `message` with `name` to the console `stream` writes to, as the
// console's own UTF-16 text: the name as the user typed it and the Japanese
// text converted from Shift_JIS, so that both read right under any console
// code page. False, with nothing written, when `stream` is no console or
// the text cannot be made; the caller then writes the bytes.
bool write_to_console(std::FILE* stream, const char* message, std::string_view name) {
  const HANDLE console = console_of(stream);
  if (console == nullptr) {
    return false;
  }
  try {
    const std::string_view format(message);
    const std::size_t slot = std::min(format.find("%s"), format.size());
    std::wstring text;
    if (!append_from_code_page_932(format.substr(0, slot), text)) {
      return false;
    }
    if (slot < format.size()) {
      text += wide(std::string(name));
      if (!append_from_code_page_932(format.substr(slot + 2), text)) {
        return false;
      }
    }
    std::fflush(stream);  // whatever the stream holds comes first
    std::size_t written = 0;
    while (written < text.size()) {
      DWORD count = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 16384));
      if (WriteConsoleW(console, text.data() + written, chunk, &count, nullptr) == 0 ||
          count == 0) {
        return written > 0;  // a part on the screen is not written twice
      }
      written += count;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const argv[]) {
  int wide_count = 0;
  wchar_t** wide_arguments = nullptr;
  wchar_t** environment = nullptr;
  WideStartupInfo startup{0};
  if (__wgetmainargs(&wide_count, &wide_arguments, &environment, 0, &startup) != 0 ||
      wide_arguments == nullptr || wide_count != argc) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < wide_count; ++i) {
    arguments.push_back(utf8(wide_arguments[i]));
  }
  return arguments;
}

void choose_message_form() {}

const char* message_format(const Message& message) { return message.shift_jis; }

void write_message(std::FILE* stream, const Message& message_text, std::string_view name) {
  const char* const message = message_format(message_text);
  if (write_to_console(stream, message, name)) {
    return;
  }
  // To a file or a pipe the bytes go as they are: the name in the ANSI code
  // page, the text in Shift_JIS.
  std::string shown;
  try {
    const std::wstring text = wide(std::string(name));
    // No look-alike for a character the code page lacks, which could name
    // another file. A code page that holds every character (UTF-8, when
    // Windows is set to use it) takes no such flag.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int length = WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    if (length == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
      flags = 0;
      length = WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    }
    shown.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), shown.data(),
                        length, nullptr, nullptr);
  } catch (const std::bad_alloc&) {
    shown.clear();
    std::fwrite(name.data(), 1, name.size(), stream);
    std::fputs(message + 2, stream);  // the text after "%s"
    return;
  }
  std::fprintf(stream, message, shown.c_str());
}

bool write_text(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace tarvok
