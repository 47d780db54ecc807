#include <langinfo.h>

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

void write_message(std::FILE* stream, const Message& message, const std::string& name) {
  std::fprintf(stream, message_format(message), name.c_str());
}

}  // namespace tarvok
