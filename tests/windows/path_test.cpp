// The names the Windows build hands the wide file functions: every name that
// works short works long, and a short name in a deep folder is given in the
// form that has no length limit. Run under wine, which does not enforce the
// limit itself, so the forms are checked as well as the files they open.
#include <windows.h>

#include <cstdio>
#include <string>

#include "file_system.h"
#include "win32_path.h"

namespace {

int failures = 0;

void expect_equal(const std::wstring& expected, const std::wstring& actual, const char* what) {
  if (expected != actual) {
    ++failures;
    std::fprintf(stderr, "FAIL %s:\n  expected %ls\n  actual   %ls\n", what, expected.c_str(),
                 actual.c_str());
  }
}

std::string narrow(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<char>(c));  // the names here are ASCII
  }
  return bytes;
}

void expect_opens(const std::wstring& name, const char* what) {
  tarvok::FileSystem& files = tarvok::native_file_system();
  tarvok::NativeHandle file = tarvok::NO_HANDLE;
  if (files.open(narrow(name), tarvok::Access::Read, file) != tarvok::Status::Done) {
    ++failures;
    std::fprintf(stderr, "FAIL %s: %ls does not open\n", what, name.c_str());
    return;
  }
  files.close(file);
}

// `count` times ".\", a prefix that leaves the path as it is.
std::wstring dots(std::size_t count) {
  std::wstring text;
  for (std::size_t i = 0; i < count; ++i) {
    text += L".\\";
  }
  return text;
}

}  // namespace

int main() {
  using tarvok::win32::extended_path;
  wchar_t buffer[MAX_PATH];
  GetTempPathW(MAX_PATH, buffer);
  std::wstring folder = std::wstring(buffer) + L"tarvok_path_test";
  CreateDirectoryW(folder.c_str(), nullptr);
  SetCurrentDirectoryW(folder.c_str());
  GetCurrentDirectoryW(MAX_PATH, buffer);
  const std::wstring here = buffer;  // no separator at its end
  CloseHandle(CreateFileW(L"list.lst", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

  const std::wstring long_dots = dots(140);      // 280 characters
  const std::wstring drive = here.substr(0, 2);  // Z:
  const std::wstring rest = here.substr(2);      // \...\tarvok_path_test
  struct Case {
    std::wstring name;
    std::wstring expected;
    const char* what;
  } cases[] = {
      {L"list.lst", L"list.lst", "a short name stays as typed"},
      {L"\\\\?\\" + here + L"\\list.lst", L"\\\\?\\" + here + L"\\list.lst",
       "the \\\\?\\ form stays as typed"},
      {long_dots + L"list.lst", L"\\\\?\\" + here + L"\\list.lst", "a long relative name"},
      {long_dots + L"nul", L"\\\\?\\nul", "a long name of the device NUL"},
      {L"\\\\.\\" + drive + rest + L"\\" + long_dots + L"list.lst",
       L"\\\\?\\" + here + L"\\list.lst", "a long \\\\.\\ device path"},
      {L"//?/" + drive + L"/" + rest.substr(1) + L"/" + long_dots + L"list.lst",
       L"\\\\?\\" + here + L"\\list.lst", "a long //?/ path"},
      {L"\\\\server\\share\\" + long_dots + L"list.lst", L"\\\\?\\UNC\\server\\share\\list.lst",
       "a long network path"},
  };
  for (const Case& test : cases) {
    expect_equal(test.expected, extended_path(test.name), test.what);
  }
  for (const Case& test : cases) {
    if (test.name.rfind(L"\\\\server", 0) != 0) {
      expect_opens(test.name, test.what);
    }
  }

  // A short name in a folder whose full path is past the limit.
  std::wstring deep = here;
  while (deep.size() < 300) {
    deep += L"\\deep_folder_of_the_path_test";
    CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
  }
  SetCurrentDirectoryW((L"\\\\?\\" + deep).c_str());
  GetCurrentDirectoryW(MAX_PATH, buffer);
  std::wstring current(32768, L'\0');
  current.resize(GetCurrentDirectoryW(32768, current.data()));
  if (current.rfind(L"\\\\?\\", 0) == 0) {
    current = current.substr(4);
  }
  expect_equal(L"\\\\?\\" + current + L"\\list.lst", extended_path(L"list.lst"),
               "a short name in a deep folder");

  if (failures == 0) {
    std::printf("PASS windows_path_test\n");
  }
  return failures == 0 ? 0 : 1;
}
