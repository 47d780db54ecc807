#include <langinfo.h>
#include <poll.h>
#include <sys/uio.h>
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

// Writes all of `pieces` to `descriptor`, in one call where the system
// takes them at once, so that programs that share the stream, as the jobs
// of a parallel build do, do not cut into a message (a pipe takes up to
// 4 KiB whole, a file open to append any size). A standard error that its
// reader made non-blocking and that is full is waited for, and a write
// that a signal interrupted is made again.
bool write_all(int descriptor, struct iovec* pieces, int count) {
  while (count > 0) {
    if (pieces->iov_len == 0) {
      ++pieces;
      --count;
      continue;
    }
    const ssize_t written = ::writev(descriptor, pieces, count);
    if (written == 0) {
      return false;  // a stream that takes no bytes would be waited for for ever
    }
    if (written > 0) {
      for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
        const std::size_t taken = std::min(left, pieces->iov_len);
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + taken;
        pieces->iov_len -= taken;
        left -= taken;
        if (pieces->iov_len == 0) {
          ++pieces;
          --count;
        }
      }
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      struct pollfd ready = {descriptor, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return false;
  }
  return true;
}

// `text` as a piece of a write, which writev() does not change.
struct iovec piece_of(std::string_view text) {
  return {const_cast<char*>(text.data()), text.size()};
}

// Writes `pieces` to `stream`: straight to its descriptor, after what the
// stream holds.
bool write_pieces(std::FILE* stream, struct iovec* pieces, int count) {
  return std::fflush(stream) == 0 && write_all(fileno(stream), pieces, count);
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
  struct iovec piece = piece_of(text);
  return write_pieces(stream, &piece, 1);
}

void write_message(std::FILE* stream, const Message& message, std::string_view name) {
  const std::string_view format = message_format(message);
  const std::size_t slot = std::min(format.find("%s"), format.size());
  struct iovec pieces[] = {piece_of(format.substr(0, slot)), piece_of(name),
                           piece_of(format.substr(std::min(slot + 2, format.size())))};
  write_pieces(stream, pieces, 3);
}

}  // namespace tarvok
