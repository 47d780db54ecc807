#include <sys/stat.h>

#include <cerrno>

#include "platform.h"

namespace tarvok {

std::FILE* open_for_reading(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    return nullptr;
  }
  // POSIX opens a directory for reading and only fails the first read.
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* open_for_writing(const char* name) { return std::fopen(name, "wb"); }

bool is_same_file(std::FILE* open_file, const char* path) {
  struct stat open_status {};
  struct stat path_status {};
  if (fstat(fileno(open_file), &open_status) != 0 || stat(path, &path_status) != 0) {
    return false;
  }
  // Only emptying a regular file loses data; a device such as /dev/null may
  // well be read and written in one run.
  return S_ISREG(open_status.st_mode) && open_status.st_dev == path_status.st_dev &&
         open_status.st_ino == path_status.st_ino;
}

}  // namespace tarvok
