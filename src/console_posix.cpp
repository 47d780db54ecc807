#include "console.h"

namespace tarvok {

std::vector<std::string> program_arguments(int argc, const char* const argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

void write_message(std::FILE* stream, const char* message, const std::string& name) {
  std::fprintf(stream, message, name.c_str());
}

}  // namespace tarvok
