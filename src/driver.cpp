// Command line and run driver.
#include "driver.h"

#include <new>
#include <string>
#include <string_view>

#include "converter.h"
#include "platform.h"

namespace tarvok {

namespace {

enum class CommandForm { Version, Plain, WithExclusions, Usage };

struct CommandLine {
  CommandForm form = CommandForm::Usage;
  std::string exclusion_file;
  const char* map_file = nullptr;
  const char* output_file = nullptr;
};

// The exclusion file name joined to "-R": the bytes after it up to the first
// one that fails the printable test, so a tab or a byte from 0x80 up ends it.
std::string exclusion_file_from_option(std::string_view option) {
  std::string name;
  name.reserve(OPTION_SIZE);
  for (const char byte : option.substr(2)) {
    if (!is_printable(byte)) {
      break;
    }
    name.push_back(byte);
  }
  return name;
}

CommandLine parse_command_line(int argc, const char* const argv[]) {
  CommandLine command;
  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument == "-V" || argument == "-v") {
      command.form = CommandForm::Version;
    }
  } else if (argc == 4) {
    const std::string_view option = argv[1];
    if (option.substr(0, 2) == "-R") {
      command.form = CommandForm::WithExclusions;
      command.exclusion_file = exclusion_file_from_option(option);
      command.map_file = argv[2];
      command.output_file = argv[3];
    }
  } else if (argc == 3) {
    command.form = CommandForm::Plain;
    command.map_file = argv[1];
    command.output_file = argv[2];
  }
  return command;
}

// Owns one open file; closes it when the run ends, however it ends.
class OpenFile {
 public:
  explicit OpenFile(std::FILE* file = nullptr) : m_file(file) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile& operator=(OpenFile&& other) noexcept {
    std::swap(m_file, other.m_file);
    return *this;
  }
  ~OpenFile() { close(); }

  std::FILE* get() const { return m_file; }
  explicit operator bool() const { return m_file != nullptr; }

  // Returns whether everything written reached the file.
  bool close() {
    std::FILE* const file = m_file;
    m_file = nullptr;
    return file == nullptr || std::fclose(file) == 0;
  }

 private:
  std::FILE* m_file;
};

// One conversion, from opening the files to closing them.
class Conversion {
 public:
  Conversion(const CommandLine& command, std::FILE* error_stream)
      : m_command(command), m_error_stream(error_stream) {}

  int run() {
    try {
      return open_and_convert();
    } catch (const std::bad_alloc&) {
      // An input too large for memory: the output may already be emptied,
      // so say which file could not be read rather than end unexplained.
      return fail(read_failure_message, m_reading);
    }
  }

 private:
  int open_and_convert() {
    if (m_command.form == CommandForm::WithExclusions && !load_exclusions()) {
      return EXIT_FAILED;
    }
    m_reading = m_command.map_file;
    if (!open_map() || !check_output_is_no_input() || !open_output()) {
      return EXIT_FAILED;
    }
    if (!m_run.convert()) {
      return fail(read_failure_message, m_command.map_file);
    }
    return close_files();
  }

  int fail(const char* message, const char* file_name) {
    std::fprintf(m_error_stream, message, file_name);
    return EXIT_FAILED;
  }

  bool load_exclusions() {
    const char* const name = m_command.exclusion_file.c_str();
    m_reading = name;
    m_exclusion_file = OpenFile(open_for_reading(name));
    if (!m_exclusion_file) {
      fail(open_failure_message, name);
      return false;
    }
    m_run.exclusion_stream.emplace(m_exclusion_file.get());
    m_run.load_exclusion_list();
    if (m_run.exclusion_stream->read_failed()) {
      fail(read_failure_message, name);
      return false;
    }
    return true;
  }

  bool open_map() {
    m_map_file = OpenFile(open_for_reading(m_command.map_file));
    if (!m_map_file) {
      fail(open_failure_message, m_command.map_file);
      return false;
    }
    m_run.map_stream.emplace(m_map_file.get());
    return true;
  }

  // Opening the output empties it, so it must not be one of the inputs.
  bool check_output_is_no_input() {
    const char* const output = m_command.output_file;
    if (is_same_file(m_map_file.get(), output) ||
        (m_exclusion_file && is_same_file(m_exclusion_file.get(), output))) {
      fail(same_as_input_message, output);
      return false;
    }
    return true;
  }

  bool open_output() {
    m_output_file = OpenFile(open_for_writing(m_command.output_file));
    if (!m_output_file) {
      fail(open_failure_message, m_command.output_file);
      return false;
    }
    m_run.output_stream.emplace(m_output_file.get());
    return true;
  }

  // The map first, then the output, whose every write is checked here.
  int close_files() {
    m_map_file.close();
    const bool flushed = m_run.output_stream->flush();
    if (!m_output_file.close() || !flushed) {
      return fail(write_failure_message, m_command.output_file);
    }
    return EXIT_DONE;
  }

  const CommandLine& m_command;
  std::FILE* const m_error_stream;
  const char* m_reading = "";  // the input being read
  OpenFile m_exclusion_file;
  OpenFile m_map_file;
  OpenFile m_output_file;
  ConversionRun m_run;  // destroyed before the files it reads and writes
};

}  // namespace

int run_command_line(int argc, const char* const argv[], std::FILE* error_stream) {
  const CommandLine command = parse_command_line(argc, argv);
  switch (command.form) {
    case CommandForm::Version:
      std::fputs(version_banner, error_stream);
      return EXIT_DONE;
    case CommandForm::Usage:
      std::fputs(usage_text, error_stream);
      return EXIT_USAGE;
    case CommandForm::Plain:
    case CommandForm::WithExclusions:
      break;
  }
  return Conversion(command, error_stream).run();
}

}  // namespace tarvok
