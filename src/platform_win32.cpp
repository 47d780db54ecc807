#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string_view>

#include "platform.h"
#include "temporary_name.h"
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

// The temporary file an interrupt must remove, as the handle that can
// remove it. The console's handler runs on a thread of its own, so the
// handle changes only under the lock, which the handler takes too.
SRWLOCK g_temporary_lock = SRWLOCK_INIT;
HANDLE g_temporary = INVALID_HANDLE_VALUE;

bool mark_for_deletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

BOOL WINAPI remove_temporary_on_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    AcquireSRWLockExclusive(&g_temporary_lock);
    if (g_temporary != INVALID_HANDLE_VALUE) {
      // The file goes when the process ends and its handles close.
      mark_for_deletion(g_temporary);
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

std::wstring path_of(const std::string& name) { return win32::extended_path(wide(name)); }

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

HANDLE handle_from(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool is_permission_refusal(DWORD error) { return error == ERROR_ACCESS_DENIED; }
bool is_sharing_refusal(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The final path of an open file or folder, in the \\?\ form.
bool final_path_of(HANDLE handle, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), MAX_PATH, FILE_NAME_NORMALIZED);
  if (length >= MAX_PATH) {
    path.resize(length);
    length = GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= path.size()) {
    return false;
  }
  path.resize(length);
  return true;
}

// Opens a folder and keeps it from being renamed or removed while it is
// open, so that its path stays the path of that folder.
HANDLE open_folder(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

namespace win32 {

std::wstring extended_path(const std::wstring& name) {
  // Where the system's own limit lies for a folder; a file may have 12 more.
  constexpr std::size_t SHORT_PATH = MAX_PATH - 12;
  if (name.rfind(L"\\\\?\\", 0) == 0) {
    return name;
  }
  const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    return name;
  }
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(name.c_str(), length, full.data(), nullptr));
  if (name.size() < SHORT_PATH && full.size() < SHORT_PATH) {
    return name;
  }
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) {
    return L"\\\\?\\" + full.substr(4);
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace win32

void prepare_signal_handling() { SetConsoleCtrlHandler(remove_temporary_on_interrupt, TRUE); }

void hold_interrupts() { AcquireSRWLockExclusive(&g_temporary_lock); }
void release_interrupts() { ReleaseSRWLockExclusive(&g_temporary_lock); }

std::FILE* open_for_reading(const std::string& name) {
  // Without backup semantics a directory does not open.
  return stream_of(CreateFileW(path_of(name).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                   _O_RDONLY, "rb");
}

bool identify(std::FILE* file, FileIdentity& identity) {
  const HANDLE handle = handle_of(file);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A console, a pipe or a device such as NUL.
    identity = FileIdentity{};
    return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) {
    return false;
  }
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.link_count = info.nNumberOfLinks;
  identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return true;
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

std::string link_target(const std::string& name) {
  // No access asked: a file open elsewhere without sharing is still found.
  const HANDLE handle =
      CreateFileW(path_of(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::wstring target;
  if (handle == INVALID_HANDLE_VALUE) {
    // A new file gets the name that opening it would have used: the full
    // path, without the trailing dots and blanks the system drops.
    const std::wstring path = wide(name);
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    target.resize(length);
    if (length == 0 || GetFullPathNameW(path.c_str(), length, target.data(), nullptr) >= length) {
      return name;
    }
    target.resize(length - 1);
    return utf8(win32::extended_path(target).c_str());
  }
  const bool found = final_path_of(handle, target);
  CloseHandle(handle);
  return found ? utf8(target.c_str()) : name;
}

bool Folder::open_parent_of(const std::string& path) {
  close();
  const std::wstring name = wide(path);
  const std::size_t separator = name.find_last_of(L"\\/:");
  m_leaf = utf8(name.substr(separator == std::wstring::npos ? 0 : separator + 1).c_str());
  if (m_leaf.empty()) {
    return false;
  }
  std::wstring folder = separator == std::wstring::npos ? L"." : name.substr(0, separator + 1);
  // C:\dir\ opens as C:\dir; a drive's root (C:\ or \\?\C:\), C: and \ as
  // they are.
  const auto is_separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (folder.size() > 1 && is_separator(folder.back()) && folder[folder.size() - 2] != L':' &&
      !is_separator(folder[folder.size() - 2])) {
    folder.pop_back();
  }
  const HANDLE handle = open_folder(win32::extended_path(folder));
  std::wstring final_path;
  if (handle == INVALID_HANDLE_VALUE || !final_path_of(handle, final_path)) {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
    return false;
  }
  m_handle = reinterpret_cast<std::intptr_t>(handle);
  if (final_path.back() != L'\\') {
    final_path.push_back(L'\\');
  }
  m_path = utf8(final_path.c_str());
  return true;
}

bool Folder::open_system_temporary() {
  close();
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    return false;
  }
  const bool opened = open_parent_of(utf8(folder) + "x");
  m_leaf.clear();
  return opened;
}

void Folder::close() {
  if (m_handle != NO_HANDLE) {
    CloseHandle(handle_from(m_handle));
    m_handle = NO_HANDLE;
  }
  m_path.clear();
  m_leaf.clear();
}

bool Folder::leaf_is(const FileIdentity& identity) const {
  // The name itself, not what a link in its place leads to.
  const HANDLE handle = CreateFileW(wide(m_path + m_leaf).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool same =
      GetFileInformationByHandle(handle, &info) != 0 &&
      info.dwVolumeSerialNumber == identity.device &&
      ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == identity.index;
  CloseHandle(handle);
  return same;
}

std::FILE* Folder::open_leaf_for_writing() const {
  return stream_of(
      CreateFileW(wide(m_path + m_leaf).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
      _O_WRONLY, "wb");
}

namespace {

// Creates a new file for reading and writing that no other program can open
// without letting it be renamed or removed: the handle holds the right to
// delete it, so the rename and the removal never wait for another program.
Outcome create_file(const std::wstring& folder, const std::string& stem, DWORD flags,
                    HANDLE& handle, std::wstring& path) {
  std::wstring base = wide(stem.substr(stem.find_last_of("\\/:") + 1));
  if (base.size() > TEMPORARY_STEM_LIMIT) {
    base.resize(TEMPORARY_STEM_LIMIT);
    if (IS_HIGH_SURROGATE(base.back())) {
      base.pop_back();
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder + base + wide(temporary_suffix());
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return Outcome::Done;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return is_permission_refusal(error) ? Outcome::Refused : Outcome::Failed;
    }
  }
  return Outcome::Failed;
}

}  // namespace

Outcome TemporaryFile::create(const Folder& folder, const std::string& stem) {
  remove();
  HANDLE handle;
  std::wstring path;
  const TemporaryLocked locked;
  const Outcome created = create_file(wide(folder.m_path), stem, 0, handle, path);
  if (created != Outcome::Done) {
    return created;
  }
  m_path = utf8(path.c_str());
  const Outcome adopted = adopt(reinterpret_cast<std::intptr_t>(handle));
  if (m_reader != Folder::NO_HANDLE) {
    g_temporary = handle_from(m_reader);
  }
  return adopted;
}

Outcome TemporaryFile::create_unnamed(const Folder& folder, const std::string& stem) {
  // Removed by the system when its last handle closes, however the process ends.
  remove();
  HANDLE handle;
  std::wstring path;
  const Outcome created =
      create_file(wide(folder.m_path), stem, FILE_FLAG_DELETE_ON_CLOSE, handle, path);
  if (created != Outcome::Done) {
    return created;
  }
  return adopt(reinterpret_cast<std::intptr_t>(handle));
}

Outcome TemporaryFile::adopt(std::intptr_t new_file) {
  const HANDLE handle = handle_from(new_file);
  HANDLE reader;
  if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &reader, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    mark_for_deletion(handle);
    CloseHandle(handle);
    m_path.clear();
    return Outcome::Failed;
  }
  m_reader = reinterpret_cast<std::intptr_t>(reader);
  // Should the stream fail, the destructor removes the file through the reader.
  m_file = stream_of(handle, _O_WRONLY, "wb");
  return m_file != nullptr ? Outcome::Done : Outcome::Failed;
}

Outcome TemporaryFile::take_attributes_of(std::FILE* original) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle_of(original), &info) == 0) {
    return Outcome::Failed;
  }
  const DWORD kept = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (kept == 0) {
    return Outcome::Done;
  }
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = kept;
  return SetFileInformationByHandle(handle_of(m_file), FileBasicInfo, &basic, sizeof basic) != 0
             ? Outcome::Done
             : Outcome::Failed;
}

// A new file takes the access rules of its folder, as a file the user
// created there would.
bool TemporaryFile::take_mode_of_new_file() { return true; }

std::FILE* TemporaryFile::reread() {
  HANDLE copy;
  LARGE_INTEGER start{};
  if (m_reader == Folder::NO_HANDLE ||
      DuplicateHandle(GetCurrentProcess(), handle_from(m_reader), GetCurrentProcess(), &copy,
                      GENERIC_READ, FALSE, 0) == 0) {
    return nullptr;
  }
  if (SetFilePointerEx(copy, start, nullptr, FILE_BEGIN) == 0) {
    CloseHandle(copy);
    return nullptr;
  }
  return stream_of(copy, _O_RDONLY, "rb");
}

Outcome TemporaryFile::rename_over(const Folder& folder) {
  const std::wstring target = wide(folder.m_path + folder.m_leaf);
  const std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::unique_ptr<std::uint64_t[]> storage(new std::uint64_t[size / 8 + 1]());
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, target.c_str(), target.size() + 1);
  // A program that has the old list open for a moment (an indexer, a sync
  // client, a virus scanner) holds the rename up only that long.
  DWORD error = NO_ERROR;
  for (DWORD wait = 1; wait <= 512; wait *= 2) {
    const TemporaryLocked locked;
    if (SetFileInformationByHandle(handle_from(m_reader), FileRenameInfo, rename,
                                   static_cast<DWORD>(size)) != 0) {
      g_temporary = INVALID_HANDLE_VALUE;
      CloseHandle(handle_from(m_reader));
      m_reader = Folder::NO_HANDLE;
      m_path.clear();
      return Outcome::Done;
    }
    error = GetLastError();
    if (!is_sharing_refusal(error)) {
      break;
    }
    Sleep(wait);
  }
  // A file open elsewhere, or marked read-only, is not replaced by a
  // rename, though it may be writable.
  return is_permission_refusal(error) || is_sharing_refusal(error) ? Outcome::Refused
                                                                   : Outcome::Failed;
}

bool TemporaryFile::drop_name() {
  if (m_path.empty()) {
    return true;
  }
  // Goes when the last handle, the reader, closes.
  const TemporaryLocked locked;
  if (!mark_for_deletion(handle_from(m_reader))) {
    return false;
  }
  forget_name();
  return true;
}

void TemporaryFile::remove() {
  close();
  drop_name();
  if (m_reader != Folder::NO_HANDLE) {
    const TemporaryLocked locked;
    if (g_temporary == handle_from(m_reader)) {
      g_temporary = INVALID_HANDLE_VALUE;
    }
    CloseHandle(handle_from(m_reader));
    m_reader = Folder::NO_HANDLE;
  }
}

void TemporaryFile::forget_name() { m_path.clear(); }

bool lock_exclusively(std::FILE* file) {
  OVERLAPPED whole{};
  return LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

bool empty_file(std::FILE* file) {
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER start{};
  return std::fseek(file, 0, SEEK_SET) == 0 &&
         SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

// Large pages need a privilege that users rarely hold: the normal ones.
void advise_large_pages(void* start, std::size_t size) {
  static_cast<void>(start);
  static_cast<void>(size);
}

}  // namespace tarvok
