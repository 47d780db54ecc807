#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>

#include "file_system.h"
#include "win32_path.h"

namespace tarvok {

namespace {

using win32::utf8;
using win32::wide;

Status status_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return Status::Missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Status::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Status::Refused;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return Status::Unsupported;
    default:
      return Status::Failed;
  }
}

Status last_status() { return status_of(GetLastError()); }
Status status_of_result(BOOL result) { return result != 0 ? Status::Done : last_status(); }

Status handle_of(HANDLE handle, NativeHandle& file) {
  if (handle == INVALID_HANDLE_VALUE) {
    return last_status();
  }
  file = handle;
  return Status::Done;
}

std::wstring path_of(const std::string& name) { return win32::extended_path(wide(name)); }
std::wstring path_at(const Folder& folder, const std::string& name) {
  return wide(folder.path + name);
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
Status open_folder(const std::wstring& path, Folder& folder) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return last_status();
  }
  std::wstring final_path;
  if (!final_path_of(handle, final_path)) {
    const Status failed = last_status();
    CloseHandle(handle);
    return failed == Status::Done ? Status::Failed : failed;
  }
  if (final_path.back() != L'\\') {
    final_path.push_back(L'\\');
  }
  folder = Folder{handle, utf8(final_path), false};
  return Status::Done;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.link_count = info.nNumberOfLinks;
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // A link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) is no plain file.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    identity.kind = FileKind::Other;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    identity.kind = FileKind::Directory;
  } else {
    identity.kind = FileKind::Regular;
  }
  return identity;
}

bool mark_for_deletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Creates a new file for reading and writing that no other program can open
// without letting it be renamed or removed: the handle holds the right to
// delete it, so the rename and the removal never wait for another program.
Status create_file(const std::wstring& path, DWORD flags, NativeHandle& file) {
  return handle_of(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | flags, nullptr),
                   file);
}

class Win32FileSystem final : public FileSystem {
 public:
  Status open(const std::string& name, Access access, NativeHandle& file) override {
    DWORD rights = GENERIC_READ;
    DWORD sharing = SHARE_ALL;
    if (access != Access::Read) {
      rights = access == Access::Write ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
      sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
    // Without backup semantics a directory does not open.
    return handle_of(CreateFileW(path_of(name).c_str(), rights, sharing, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr),
                     file);
  }

  // Windows has no names for a process's own handles: CON and the like are
  // devices, opened as any file is.
  Status open_own_stream(const std::string&, NativeHandle&) override { return Status::Missing; }

  // A named pipe: each opening takes one of its server's instances, so it is
  // opened once, to write. Consoles and NUL are opened as any file is.
  bool is_stream(const std::string& name) override {
    const std::wstring path = wide(name);
    if (path.size() < 9) {
      return false;
    }
    std::wstring prefix = path.substr(0, 9);
    for (wchar_t& c : prefix) {
      c = c == L'/' ? L'\\' : static_cast<wchar_t>(towlower(c));
    }
    return prefix == L"\\\\.\\pipe\\" || prefix == L"\\\\?\\pipe\\";
  }

  Status link_target(const std::string& name, std::string& found) override {
    found = name;
    // No access asked: a file open elsewhere without sharing is still found.
    const HANDLE handle = CreateFileW(path_of(name).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::wstring target;
    if (handle == INVALID_HANDLE_VALUE) {
      // A new file gets the name that opening it would have used: the full
      // path, without the trailing dots and blanks the system drops.
      const std::wstring path = wide(name);
      const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
      target.resize(length);
      if (length == 0 || GetFullPathNameW(path.c_str(), length, target.data(), nullptr) >= length) {
        return Status::Done;
      }
      target.resize(length - 1);
      found = utf8(win32::extended_path(target));
      return Status::Done;
    }
    const bool resolved = final_path_of(handle, target);
    CloseHandle(handle);
    if (resolved) {
      found = utf8(target);
    }
    return Status::Done;
  }

  // Folders here have no rule that keeps one user's files from another.
  Status shared_folder_allows(const std::string& /*name*/, NativeHandle /*file*/) override {
    return Status::Done;
  }
  Status shared_folder_allows(const Folder& /*folder*/, NativeHandle /*file*/) override {
    return Status::Done;
  }

  Status open_parent(const std::string& path, Folder& folder, std::string& leaf) override {
    const std::wstring name = wide(path);
    const std::size_t separator = name.find_last_of(L"\\/:");
    leaf = utf8(name.substr(separator == std::wstring::npos ? 0 : separator + 1));
    if (leaf.empty()) {
      return Status::Failed;
    }
    std::wstring parent = separator == std::wstring::npos ? L"." : name.substr(0, separator + 1);
    // C:\dir\ opens as C:\dir; a drive's root (C:\ or \\?\C:\), C: and \ as
    // they are.
    const auto is_separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (parent.size() > 1 && is_separator(parent.back()) && parent[parent.size() - 2] != L':' &&
        !is_separator(parent[parent.size() - 2])) {
      parent.pop_back();
    }
    return open_folder(win32::extended_path(parent), folder);
  }

  Status open_temporary_folder(Folder& folder) override {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) {
      return Status::Failed;
    }
    // The folder that would hold a file in it, opened as open_parent() does.
    std::string leaf;
    return open_parent(utf8(path) + "x", folder, leaf);
  }

  Status read(NativeHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    DWORD count = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    BOOL done = ReadFile(file, buffer, asked, &count, nullptr);
    // A file another run writes in place is locked, which Windows enforces
    // on every read: the read waits until that run lets go, as a second
    // run's write does, and reads under a shared lock of its own, which no
    // third run's can come before.
    if (done == 0 && GetLastError() == ERROR_LOCK_VIOLATION) {
      OVERLAPPED whole{};
      if (LockFileEx(file, 0, 0, MAXDWORD, MAXDWORD, &whole) != 0) {
        done = ReadFile(file, buffer, asked, &count, nullptr);
        const DWORD error = GetLastError();
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        SetLastError(error);
      }
    }
    if (done == 0) {
      const DWORD error = GetLastError();
      // The writer of a pipe has gone: the end of what it wrote.
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
        return status_of(error);
      }
      count = 0;
    }
    got = count;
    return Status::Done;
  }

  Status write(NativeHandle file, const char* bytes, std::size_t size,
               std::size_t& written) override {
    for (written = 0; written < size;) {
      DWORD count = 0;
      const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
      if (WriteFile(file, bytes + written, asked, &count, nullptr) == 0) {
        return last_status();
      }
      if (count == 0) {
        return Status::Failed;
      }
      written += count;
    }
    return Status::Done;
  }

  Status rewind(NativeHandle file) override {
    const LARGE_INTEGER start{};
    return status_of_result(SetFilePointerEx(file, start, nullptr, FILE_BEGIN));
  }

  Status next_write_at(NativeHandle file, std::uint64_t& place) override {
    const LARGE_INTEGER here{};
    LARGE_INTEGER position{};
    if (SetFilePointerEx(file, here, &position, FILE_CURRENT) == 0) {
      return last_status();
    }
    place = static_cast<std::uint64_t>(position.QuadPart);
    return Status::Done;
  }

  Status identify(NativeHandle file, FileIdentity& identity) override {
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
      if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return last_status();
      }
      // A console, a pipe or a device such as NUL: none of them leads back to
      // a file of the run's own.
      identity = FileIdentity{};
      identity.kind = FileKind::Device;
      return Status::Done;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info) == 0) {
      return last_status();
    }
    identity = identity_of(info);
    return Status::Done;
  }

  Status duplicate(NativeHandle file, NativeHandle& copy) override {
    return status_of_result(DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy,
                                            0, FALSE, DUPLICATE_SAME_ACCESS));
  }

  Status lock(NativeHandle file) override {
    OVERLAPPED whole{};
    return status_of_result(
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
  }

  // The allocation is the file's from its start: the room from `from` on is
  // the room up to its end.
  Status reserve(NativeHandle file, std::uint64_t from, std::uint64_t size) override {
    size += from;
    LARGE_INTEGER current{};
    if (GetFileSizeEx(file, &current) == 0) {
      return last_status();
    }
    // An allocation below the file's size would cut the file.
    if (size <= static_cast<std::uint64_t>(current.QuadPart)) {
      return Status::Done;
    }
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) != 0) {
      return Status::Done;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER) {
      return Status::Unsupported;
    }
    // What room the failure took goes again.
    allocation.AllocationSize = current;
    SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation);
    return status_of(error);
  }

  // The end of the file is set where the file pointer is: it is moved there
  // and back.
  Status truncate(NativeHandle file, std::uint64_t size) override {
    const LARGE_INTEGER here{};
    LARGE_INTEGER position{};
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(file, here, &position, FILE_CURRENT) == 0 ||
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN) == 0) {
      return last_status();
    }
    const Status cut = status_of_result(SetEndOfFile(file));
    const Status back = status_of_result(SetFilePointerEx(file, position, nullptr, FILE_BEGIN));
    return cut != Status::Done ? cut : back;
  }

  Status copy_attributes(NativeHandle from, NativeHandle to) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(from, &info) == 0) {
      return last_status();
    }
    constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD kept = info.dwFileAttributes & KEPT;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = kept;
    if (kept == 0) {
      // Given the attributes of another file before, the file loses those.
      BY_HANDLE_FILE_INFORMATION own;
      if (GetFileInformationByHandle(to, &own) == 0) {
        return last_status();
      }
      if ((own.dwFileAttributes & KEPT) == 0) {
        return Status::Done;
      }
      const DWORD rest = own.dwFileAttributes & ~KEPT;
      basic.FileAttributes = rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
    }
    return status_of_result(SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic));
  }

  Status marks_of(NativeHandle file, FileMarks& marks) override {
    FILETIME accessed;
    FILETIME modified;
    if (GetFileTime(file, nullptr, &accessed, &modified) == 0) {
      return last_status();
    }
    marks.accessed[0] = static_cast<std::int64_t>(
        ULARGE_INTEGER{{accessed.dwLowDateTime, accessed.dwHighDateTime}}.QuadPart);
    marks.modified[0] = static_cast<std::int64_t>(
        ULARGE_INTEGER{{modified.dwLowDateTime, modified.dwHighDateTime}}.QuadPart);
    return Status::Done;
  }

  // Writing takes nothing from a file here.
  Status restore_privileges(NativeHandle, const FileMarks&) override { return Status::Done; }

  Status restore_times(NativeHandle file, const FileMarks& marks) override {
    const auto file_time = [](std::int64_t count) {
      ULARGE_INTEGER value;
      value.QuadPart = static_cast<ULONGLONG>(count);
      return FILETIME{value.LowPart, value.HighPart};
    };
    const FILETIME accessed = file_time(marks.accessed[0]);
    const FILETIME modified = file_time(marks.modified[0]);
    return status_of_result(SetFileTime(file, nullptr, &accessed, &modified));
  }

  Status close(NativeHandle file) override { return status_of_result(CloseHandle(file)); }

  Status identify_at(const Folder& folder, const std::string& name,
                     FileIdentity& identity) override {
    // The name itself, not what a link in its place leads to.
    const HANDLE handle =
        CreateFileW(path_at(folder, name).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return last_status();
    }
    BY_HANDLE_FILE_INFORMATION info;
    const Status identified =
        GetFileInformationByHandle(handle, &info) != 0 ? Status::Done : last_status();
    CloseHandle(handle);
    if (identified == Status::Done) {
      identity = identity_of(info);
    }
    return identified;
  }

  Status open_at(const Folder& folder, const std::string& name, NativeHandle& file) override {
    return handle_of(CreateFileW(path_at(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                     file);
  }

  // Every new file takes the access rules of its folder, as a file the user
  // created there would; the folder's are the user's own where nothing else
  // is set.
  Status create_exclusive_at(const Folder& folder, const std::string& name, NewFile /*who*/,
                             NativeHandle& file) override {
    return create_file(path_at(folder, name), 0, file);
  }

  // Removed by the system when its last handle closes, however the process
  // ends.
  Status create_unnamed_at(const Folder& folder, const std::string& name,
                           NativeHandle& file) override {
    return create_file(path_at(folder, name), FILE_FLAG_DELETE_ON_CLOSE, file);
  }

  Status rename_at(const Folder& /*from*/, const std::string& /*name*/, NativeHandle file,
                   const Folder& to, const std::string& leaf, Replace replace) override {
    const std::wstring target = path_at(to, leaf);
    const std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::unique_ptr<std::uint64_t[]> storage(new std::uint64_t[size / 8 + 1]());
    auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
    rename->ReplaceIfExists = replace == Replace::Yes;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::wmemcpy(rename->FileName, target.c_str(), target.size() + 1);
    // A program that has the old list open for a moment (an indexer, a sync
    // client, a virus scanner) holds the rename up only that long.
    DWORD error = NO_ERROR;
    for (DWORD wait = 1; wait <= 512; wait *= 2) {
      if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0) {
        return Status::Done;
      }
      error = GetLastError();
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
        break;
      }
      Sleep(wait);
    }
    // A file open elsewhere, or marked read-only, is not replaced by a
    // rename, though it may be writable.
    return status_of(error);
  }

  Status unlink_at(const Folder& folder, const std::string& name) override {
    const HANDLE handle = CreateFileW(path_at(folder, name).c_str(), DELETE, SHARE_ALL, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return last_status();
    }
    // Goes when the last handle to it closes.
    const Status marked = mark_for_deletion(handle) ? Status::Done : last_status();
    CloseHandle(handle);
    return marked;
  }
};

}  // namespace

FileSystem& native_file_system() {
  static Win32FileSystem files;
  return files;
}

}  // namespace tarvok
