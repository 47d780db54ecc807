#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform.h"

// The C runtime's own split of the command line into wide arguments, the
// same split it makes for the narrow ones.
struct WideStartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand,
                              WideStartupInfo* startup);

namespace tarvok {

namespace {

// The temporary file an interrupt must remove. The console's handler runs
// on a thread of its own, so the name changes only under the lock.
SRWLOCK g_temporary_lock = SRWLOCK_INIT;
std::wstring* g_temporary_name = nullptr;

BOOL WINAPI remove_temporary_on_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    AcquireSRWLockExclusive(&g_temporary_lock);
    if (g_temporary_name != nullptr) {
      // The file is open with delete sharing: it goes when the process ends.
      DeleteFileW(g_temporary_name->c_str());
    }
    ReleaseSRWLockExclusive(&g_temporary_lock);
  }
  return FALSE;  // and the process ends as it would have
}

class TemporaryLocked {
 public:
  TemporaryLocked() { AcquireSRWLockExclusive(&g_temporary_lock); }
  ~TemporaryLocked() { ReleaseSRWLockExclusive(&g_temporary_lock); }
  TemporaryLocked(const TemporaryLocked&) = delete;
  TemporaryLocked& operator=(const TemporaryLocked&) = delete;
};

void forget_temporary() {
  delete g_temporary_name;
  g_temporary_name = nullptr;
}

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) {
    return std::string();
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
  bytes.pop_back();  // the terminator
  return bytes;
}

// The wide form of `name` for the file functions. A long name takes the
// \\?\ form of its full path, which has no length limit of 260.
std::wstring path_of(const std::string& name) {
  std::wstring path = wide(name);
  if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0) {
    return path;
  }
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    return path;
  }
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::FILE* stream_of(HANDLE handle, int flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* const file = _fdopen(descriptor, mode);
  if (file == nullptr) {
    _close(descriptor);
  }
  return file;
}

HANDLE handle_of(std::FILE* file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Whether `argv` holds the narrow arguments of the process (the start-up
// code hands main a copy of them).
bool is_process_argument_vector(int argc, const char* const argv[]) {
  if (argc != __argc || __argv == nullptr) {
    return false;
  }
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], __argv[i]) != 0) {
      return false;
    }
  }
  return true;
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
bool write_to_console(std::FILE* stream, const char* message, const std::string& name) {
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
      text += wide(name);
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
  if (!is_process_argument_vector(argc, argv) ||
      __wgetmainargs(&wide_count, &wide_arguments, &environment, 0, &startup) != 0 ||
      wide_arguments == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < wide_count; ++i) {
    arguments.push_back(utf8(wide_arguments[i]));
  }
  return arguments;
}

void write_message(std::FILE* stream, const char* message, const std::string& name) {
  if (write_to_console(stream, message, name)) {
    return;
  }
  // To a file or a pipe the bytes go as they are: the name in the ANSI code
  // page, the text in Shift_JIS.
  std::string shown;
  try {
    const std::wstring text = wide(name);
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    shown.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), shown.data(), length,
                        nullptr, nullptr);
  } catch (const std::bad_alloc&) {
    shown.clear();
    std::fwrite(name.data(), 1, name.size(), stream);
    std::fputs(message + 2, stream);  // the text after "%s"
    return;
  }
  std::fprintf(stream, message, shown.c_str());
}

void prepare_signal_handling() { SetConsoleCtrlHandler(remove_temporary_on_interrupt, TRUE); }

std::FILE* open_for_reading(const std::string& name) {
  // Without backup semantics a directory does not open.
  return stream_of(CreateFileW(path_of(name).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                   _O_RDONLY, "rb");
}

FileIdentity identify(std::FILE* file) {
  FileIdentity identity;
  const HANDLE handle = handle_of(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(handle, &info) == 0) {
    return identity;
  }
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.link_count = info.nNumberOfLinks;
  identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

ExistingFile open_existing_for_writing(const std::string& name, std::FILE*& file) {
  if (name.empty()) {
    return ExistingFile::Refused;
  }
  const HANDLE handle =
      CreateFileW(path_of(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? ExistingFile::Missing : ExistingFile::Refused;
  }
  file = stream_of(handle, _O_WRONLY, "wb");
  return file != nullptr ? ExistingFile::Opened : ExistingFile::Refused;
}

std::FILE* create_for_writing(const std::string& name) {
  return stream_of(CreateFileW(path_of(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                   _O_WRONLY, "wb");
}

bool empty_file(std::FILE* file) {
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

std::string link_target(const std::string& name) {
  // No access asked: a file open elsewhere without sharing is still found.
  const HANDLE handle =
      CreateFileW(path_of(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return name;
  }
  std::wstring target(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, target.data(), MAX_PATH, FILE_NAME_NORMALIZED);
  if (length >= MAX_PATH) {
    target.resize(length);
    length = GetFinalPathNameByHandleW(handle, target.data(), length, FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= target.size()) {
    return name;
  }
  target.resize(length);
  return utf8(target.c_str());
}

bool names_file(const std::string& name, const FileIdentity& identity) {
  std::FILE* const file = open_for_reading(name);
  if (file == nullptr) {
    return false;
  }
  const FileIdentity named = identify(file);
  std::fclose(file);
  return named.device == identity.device && named.index == identity.index;
}

Creation create_temporary(const std::string& name, std::FILE*& file) {
  auto registered = std::make_unique<std::wstring>(path_of(name));
  const TemporaryLocked locked;
  // Delete sharing lets an interrupt remove the file while it is open.
  const HANDLE handle =
      CreateFileW(registered->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_EXISTS ? Creation::Exists : Creation::Failed;
  }
  forget_temporary();
  g_temporary_name = registered.release();
  file = stream_of(handle, _O_WRONLY, "wb");
  if (file == nullptr) {
    DeleteFileW(g_temporary_name->c_str());
    forget_temporary();
    return Creation::Failed;
  }
  return Creation::Created;
}

// A new file takes the access rules of its folder, as a file the user
// created there would.
void copy_permissions(std::FILE*, std::FILE*) {}

Replacement replace_by_temporary(const std::string& temporary, const std::string& target) {
  const TemporaryLocked locked;
  if (MoveFileExW(path_of(temporary).c_str(), path_of(target).c_str(), MOVEFILE_REPLACE_EXISTING) ==
      0) {
    // A file open elsewhere, or marked hidden or read-only, is not replaced
    // by a rename, though it may be writable.
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                   error == ERROR_LOCK_VIOLATION
               ? Replacement::Refused
               : Replacement::Failed;
  }
  forget_temporary();
  return Replacement::Done;
}

void remove_file(const std::string& name) {
  const TemporaryLocked locked;
  const std::wstring path = path_of(name);
  DeleteFileW(path.c_str());
  if (g_temporary_name != nullptr && *g_temporary_name == path) {
    forget_temporary();
  }
}

}  // namespace tarvok
