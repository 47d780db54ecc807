// Holds a file open for a while, as an indexer or a sync client does: with
// read and write sharing but without delete sharing, so that the file can
// be written but not renamed over or removed meanwhile. With "lock", it
// also holds the whole file locked, as a run writing it in place does.
//
//   hold_open FILE MILLISECONDS [lock]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: hold_open FILE MILLISECONDS [lock]\n", stderr);
    return 2;
  }
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_open: cannot open %s\n", argv[1]);
    return 1;
  }
  OVERLAPPED whole{};
  if (argc == 4 && LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    std::fprintf(stderr, "hold_open: cannot lock %s\n", argv[1]);
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::atoi(argv[2])));
  CloseHandle(file);
  return 0;
}
