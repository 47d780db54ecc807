#include "win32_path.h"

#include <windows.h>

namespace tarvok::win32 {

std::wstring wide(const std::string& utf8) {
  // The system call treats a length of zero as an error, so an empty name is answered here.
  if (utf8.empty()) {
    return std::wstring();
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) {
    return std::string();
  }
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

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
  // The measuring call counted the closing zero and this one does not, so the resize drops it.
  full.resize(GetFullPathNameW(name.c_str(), length, full.data(), nullptr));
  if (name.size() < SHORT_PATH && full.size() < SHORT_PATH) {
    return name;
  }
  // Comes before the network test, because a device path also begins with two backslashes:
  // \\.\C:\a becomes \\?\C:\a.
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) {
    return L"\\\\?\\" + full.substr(4);
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace tarvok::win32
