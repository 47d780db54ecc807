#include <io.h>
#include <windows.h>

#include "platform.h"

namespace tarvok {

namespace {

// Volume serial number and file index: what tells two files apart.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool regular = false;
};

bool identify(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) {
    return false;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.index_high = info.nFileIndexHigh;
  identity.index_low = info.nFileIndexLow;
  identity.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return true;
}

}  // namespace

// The narrow functions take the name in the system's ANSI code page.
std::FILE* open_for_reading(const char* name) { return std::fopen(name, "rb"); }

std::FILE* open_for_writing(const char* name) { return std::fopen(name, "wb"); }

bool is_same_file(std::FILE* open_file, const char* path) {
  FileIdentity open_identity;
  const auto open_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(open_file)));
  if (open_handle == INVALID_HANDLE_VALUE || !identify(open_handle, open_identity)) {
    return false;
  }
  // Asks for no access at all, so that even a file opened elsewhere without
  // sharing can be identified.
  HANDLE path_handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (path_handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  FileIdentity path_identity;
  const bool identified = identify(path_handle, path_identity);
  CloseHandle(path_handle);
  return identified && open_identity.regular && open_identity.volume == path_identity.volume &&
         open_identity.index_high == path_identity.index_high &&
         open_identity.index_low == path_identity.index_low;
}

}  // namespace tarvok
