#include "driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "converter.h"

namespace tarvok {
namespace {

// Runs the command line `arguments` (the program's name added in front) and
// returns the status; `messages` gets what it wrote to standard error.
int run_with(const std::vector<std::string>& arguments, std::string& messages) {
  std::vector<const char*> argv = {"tarvok_ca78k0r"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  std::FILE* errors = std::tmpfile();
  EXPECT_NE(nullptr, errors);
  const int status = run_command_line(static_cast<int>(argv.size()), argv.data(), errors);
  std::rewind(errors);
  messages.clear();
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errors)) > 0;) {
    messages.append(buffer, got);
  }
  std::fclose(errors);
  return status;
}

std::string open_failure_for(const std::string& name) {
  std::string message = open_failure_message.shift_jis;
  return message.replace(0, 2, name);
}

// The exclusion file name joined to -R ends at its first byte that fails the
// printable test: the open failure names the file as cut. None of these
// files exists.
TEST(run_command_line, ExclusionFileNameEndsAtItsFirstUnprintableByte) {
  const struct {
    std::string option;
    std::string name;
  } cases[] = {
      {"-Rno_such_dir/us\x1f"
       "after",
       "no_such_dir/us"},
      {"-Rno_such_dir/sp ace", "no_such_dir/sp ace"},
      {"-Rno_such_dir/tab\tafter", "no_such_dir/tab"},
      {"-Rno_such_dir/del\x7f"
       "after",
       "no_such_dir/del\x7f"
       "after"},
      {"-Rno_such_dir/hi\x80"
       "after",
       "no_such_dir/hi"},
      {"-R\x1f"
       "after",
       ""},
  };
  for (const auto& c : cases) {
    std::string messages;
    EXPECT_EQ(EXIT_FAILED,
              run_with({c.option, "no_such_dir/app.map", "no_such_dir/out.lst"}, messages))
        << c.option;
    EXPECT_EQ(open_failure_for(c.name), messages) << c.option;
  }
}

}  // namespace
}  // namespace tarvok
