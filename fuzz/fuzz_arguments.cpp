// libFuzzer target: the command-line driver on argument vectors made from
// the input, run in a scratch directory of its own.
//
// The input is split at zero bytes into up to five arguments (an empty input
// gives none); entry 0 is a fixed program name. The harness changes the
// working directory, so give libFuzzer absolute corpus and artifact paths.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"

namespace {

constexpr std::size_t MAX_ARGUMENTS = 5;

// The scratch directory's fixed contents: a map, an exclusion file and a
// subdirectory, under short names the fuzzer can find.
constexpr const char* MAP_NAME = "map";
constexpr const char* EXCLUSION_NAME = "exc";
constexpr const char* DIRECTORY_NAME = "dir";
constexpr std::string_view MAP_TEXT =
    "*** Public symbol list ***\r\n"
    "          ADDR       FEF00    _counter\r\n"
    "                     FEF01    _mode\r\n"
    "                     FEF04    _uptime\r\n"
    "                     FFF00    _P0\r\n";
constexpr std::string_view EXCLUSION_TEXT = "mode\r\nP0\r\n";

char sandbox[] = "/tmp/tarvok-fuzz-args-XXXXXX";
std::FILE* message_sink = nullptr;

void write_file(const char* name, std::string_view text) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fclose(file) != 0) {
    std::abort();  // the sandbox is broken: no later run would mean anything
  }
}

bool is_fixed_name(std::string_view name) {
  return name == MAP_NAME || name == EXCLUSION_NAME || name == DIRECTORY_NAME;
}

// The driver opens, and creates, whatever names it is given: that is its
// job. So the harness keeps the names inside the sandbox: no '/' (which
// reaches any other directory, absolute or relative) and no ".." (the parent
// directory, also as the name after "-R").
bool stays_in_sandbox(std::string_view argument) {
  return argument.find('/') == std::string_view::npos &&
         argument.find("..") == std::string_view::npos;
}

void remove_sandbox() {
  if (chdir(sandbox) != 0) return;
  unlink(MAP_NAME);
  unlink(EXCLUSION_NAME);
  rmdir(DIRECTORY_NAME);
  if (chdir("/") == 0) rmdir(sandbox);  // fails, as it should, if artifacts landed there
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(sandbox) == nullptr || chdir(sandbox) != 0 || mkdir(DIRECTORY_NAME, 0700) != 0) {
    std::abort();
  }
  message_sink = std::fopen("/dev/null", "w");
  if (message_sink == nullptr) std::abort();
  std::atexit(remove_sandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t begin = 0; begin < size && arguments.size() < MAX_ARGUMENTS;) {
    const std::size_t end = std::min(input.find('\0', begin), size);
    arguments.emplace_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  std::vector<const char*> argv{"tarvok_ca78k0r"};
  for (const std::string& argument : arguments) {
    if (!stays_in_sandbox(argument)) return -1;  // -1: not added to the corpus
    argv.push_back(argument.c_str());
  }
  argv.push_back(nullptr);

  // Every run starts from the same files: an earlier one may have emptied
  // or overwritten them as its output.
  write_file(MAP_NAME, MAP_TEXT);
  write_file(EXCLUSION_NAME, EXCLUSION_TEXT);

  const int status =
      tarvok::run_command_line(static_cast<int>(argv.size() - 1), argv.data(), message_sink);
  if (status != 0 && status != 1 && status != 2) std::abort();

  // Any file the run created is named by one of its arguments; none of
  // these holds a '/', so each unlink stays in the sandbox.
  for (const std::string& argument : arguments) {
    if (!is_fixed_name(argument)) unlink(argument.c_str());
  }
  return 0;
}
