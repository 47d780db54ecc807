#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console.h"

namespace tarvok {

namespace {

bool g_utf8 = false;

// Whether the codeset of a locale's name, as in en_US.UTF-8 or
// de_DE.utf8@euro, is UTF-8.
bool names_utf8(const char* locale) {
  const char* codeset = std::strchr(locale, '.');
  if (codeset == nullptr) {
    return false;
  }
  ++codeset;
  const std::size_t length = std::strcspn(codeset, "@");
  return (length == 5 && strncasecmp(codeset, "utf-8", 5) == 0) ||
         (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

// Writes all of `bytes` to `descriptor`. A standard error that its reader
// made non-blocking and that is full is waited for, and a write that a
// signal interrupted is made again: a message is not lost for either.
bool write_all(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {descriptor, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

void choose_message_form() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    g_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Everything else reads and writes bytes, as in the C locale.
    std::setlocale(LC_CTYPE, "C");
    return;
  }
  // A locale that is not installed here: its name still says what the
  // terminal shows.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* const locale = std::getenv(variable);
    if (locale != nullptr && locale[0] != '\0') {
      g_utf8 = names_utf8(locale);
      return;
    }
  }
}

const char* message_format(const Message& message) {
  return g_utf8 ? message.utf8 : message.shift_jis;
}

bool write_text(std::FILE* stream, std::string_view text) {
  const int descriptor = fileno(stream);
  if (descriptor < 0) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
  }
  return std::fflush(stream) == 0 && write_all(descriptor, text.data(), text.size());
}

// In one write where it fits the buffer, so that programs that share the
// stream, as the jobs of a parallel build do, do not cut into the message.
void write_message(std::FILE* stream, const Message& message, std::string_view name) {
  const std::string_view format = message_format(message);
  const std::size_t slot = std::min(format.find("%s"), format.size());
  const std::string_view before = format.substr(0, slot);
  const std::string_view after = format.substr(std::min(slot + 2, format.size()));
  char line[4096];
  if (before.size() + name.size() + after.size() <= sizeof line) {
    char* end = std::copy(before.begin(), before.end(), line);
    end = std::copy(name.begin(), name.end(), end);
    end = std::copy(after.begin(), after.end(), end);
    write_text(stream, std::string_view(line, static_cast<std::size_t>(end - line)));
    return;
  }
  if (write_text(stream, before) && write_text(stream, name)) {
    write_text(stream, after);
  }
}

}  // namespace tarvok
