// Command line and run driver.
#include "driver.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter.h"
#include "output_file.h"
#include "platform.h"

namespace tarvok {

namespace {

enum class CommandForm { Version, Plain, WithExclusions, Usage };

struct CommandLine {
  CommandForm form = CommandForm::Usage;
  std::string exclusion_file;
  std::string map_file;
  std::string output_file;
};

// The exclusion file name joined to "-R": the bytes after it up to the first
// one that fails the printable test, so a tab or a byte from 0x80 up ends it.
// On Windows the name is UTF-8, so it ends at its first character that is not
// ASCII, as the ANSI bytes of any such character would end it.
std::string_view exclusion_file_in_option(std::string_view option) {
  const std::string_view name = option.substr(2);
  std::size_t length = 0;
  while (length < name.size() && is_printable(name[length])) {
    ++length;
  }
  return name.substr(0, length);
}

bool is_exclusion_option(std::string_view argument) { return argument.substr(0, 2) == "-R"; }

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine command;
  if (arguments.size() == 2) {
    if (arguments[1] == "-V" || arguments[1] == "-v") {
      command.form = CommandForm::Version;
    }
  } else if (arguments.size() == 4) {
    if (is_exclusion_option(arguments[1])) {
      command.form = CommandForm::WithExclusions;
      command.exclusion_file = exclusion_file_in_option(arguments[1]);
      command.map_file = arguments[2];
      command.output_file = arguments[3];
    }
  } else if (arguments.size() == 3) {
    command.form = CommandForm::Plain;
    command.map_file = arguments[1];
    command.output_file = arguments[2];
  }
  return command;
}

// Owns one open input; closes it when the run ends, however it ends.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  bool open(const std::string& name) {
    m_file = open_for_reading(name);
    return m_file != nullptr;
  }
  std::FILE* get() const { return m_file; }
  void close() {
    if (m_file != nullptr) {
      std::fclose(m_file);
      m_file = nullptr;
    }
  }

 private:
  std::FILE* m_file = nullptr;
};

// One conversion, from opening the files to putting the list in place.
class Conversion {
 public:
  Conversion(const CommandLine& command, std::FILE* error_stream)
      : m_command(command), m_error_stream(error_stream) {}

  int run() {
    try {
      return open_and_convert();
    } catch (const std::bad_alloc&) {
      // Out of memory: say which file was being read or written rather
      // than end unexplained. The output is left as it was.
      return fail(m_working_message, *m_working_on);
    }
  }

 private:
  int open_and_convert() {
    const bool with_exclusions = m_command.form == CommandForm::WithExclusions;
    // The tables are set up for the first file to be read.
    working_on(read_failure_message,
               with_exclusions ? m_command.exclusion_file : m_command.map_file);
    m_run.emplace();
    if (with_exclusions && !load_exclusions()) {
      return EXIT_FAILED;
    }
    if (!open_map() || !open_output()) {
      return EXIT_FAILED;
    }
    working_on(read_failure_message, m_command.map_file);
    if (!m_run->convert()) {
      return fail(read_failure_message, m_command.map_file);
    }
    working_on(write_failure_message, m_command.output_file);
    return finish();
  }

  // Names the file the run is reading or writing from here on, and the
  // message that reports it when memory runs out.
  void working_on(const char* message, const std::string& file_name) {
    m_working_message = message;
    m_working_on = &file_name;
  }

  int fail(const char* message, const std::string& file_name) {
    write_message(m_error_stream, message, file_name);
    return EXIT_FAILED;
  }

  bool load_exclusions() {
    const std::string& name = m_command.exclusion_file;
    working_on(read_failure_message, name);
    if (!m_exclusion_file.open(name)) {
      fail(open_failure_message, name);
      return false;
    }
    if (!know_input(m_exclusion_file.get())) {
      fail(read_failure_message, name);
      return false;
    }
    m_run->exclusion_stream.emplace(m_exclusion_file.get());
    m_run->load_exclusion_list();
    if (m_run->exclusion_stream->read_failed()) {
      fail(read_failure_message, name);
      return false;
    }
    return true;
  }

  // Records what tells an open input apart from the output; an input whose
  // identity cannot be read could be the output, so it is not read at all.
  bool know_input(std::FILE* file) {
    FileIdentity identity;
    if (!identify(file, identity)) {
      return false;
    }
    m_inputs.push_back(identity);
    return true;
  }

  bool open_map() {
    working_on(read_failure_message, m_command.map_file);
    if (!m_map_file.open(m_command.map_file)) {
      fail(open_failure_message, m_command.map_file);
      return false;
    }
    if (!know_input(m_map_file.get())) {
      fail(read_failure_message, m_command.map_file);
      return false;
    }
    m_run->map_stream.emplace(m_map_file.get());
    return true;
  }

  bool open_output() {
    const std::string& name = m_command.output_file;
    working_on(write_failure_message, name);
    switch (m_output_file.open(name, m_inputs)) {
      case OutputFile::Opened::Yes:
        break;
      case OutputFile::Opened::Refused:
        fail(open_failure_message, name);
        return false;
      case OutputFile::Opened::SameAsInput:
        fail(same_as_input_message, name);
        return false;
      case OutputFile::Opened::IsLinkMap:
        fail(link_map_message, name);
        return false;
    }
    m_run->output_stream.emplace(m_output_file.stream());
    return true;
  }

  // The map first, then the output, whose every write is checked here.
  int finish() {
    m_map_file.close();
    if (!m_run->output_stream->flush() || !m_output_file.commit()) {
      return fail(write_failure_message, m_command.output_file);
    }
    return EXIT_DONE;
  }

  const CommandLine& m_command;
  std::FILE* const m_error_stream;
  // What a failure to get memory is reported as: see working_on().
  const char* m_working_message = nullptr;
  const std::string* m_working_on = nullptr;
  InputFile m_exclusion_file;
  InputFile m_map_file;
  std::vector<FileIdentity> m_inputs;
  OutputFile m_output_file;
  std::optional<ConversionRun> m_run;  // gone before the files it reads and writes
};

// The banner counts as written only once it reached standard error.
int show_version(std::FILE* error_stream) {
  if (std::fputs(version_banner, error_stream) < 0 || std::fflush(error_stream) != 0) {
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

// Out of memory before any file was named in full: the first file the run
// would have read is named as it stands in the argument, with no copy made.
int report_no_memory_for_arguments(int argc, const char* const argv[], std::FILE* error_stream) {
  std::string_view name;
  if (argc == 4 && is_exclusion_option(argv[1])) {
    name = exclusion_file_in_option(argv[1]);
  } else if (argc == 3) {
    name = argv[1];
  }
  std::fwrite(name.data(), 1, name.size(), error_stream);
  std::fputs(read_failure_message + 2, error_stream);  // the text after "%s"
  return EXIT_FAILED;
}

}  // namespace

int run_command_line(int argc, const char* const argv[], std::FILE* error_stream) {
  CommandLine command;
  try {
    command = parse_command_line(program_arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    return report_no_memory_for_arguments(argc, argv, error_stream);
  }
  switch (command.form) {
    case CommandForm::Version:
      return show_version(error_stream);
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
