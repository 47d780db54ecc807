// Command line and run driver.
#include "driver.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "converter.h"
#include "exclusion_set.h"
#include "output_file.h"
#include "platform.h"
#include "text_file.h"

namespace tarvok {

namespace {

enum class CommandForm { Version, Plain, WithExclusions, Usage };

bool is_exclusion_option(std::string_view argument) { return argument.substr(0, 2) == "-R"; }

// The form follows from the count of entries and the first argument, tested
// against 2, 4 and 3 entries in this order.
CommandForm form_of(int argc, const char* const argv[]) {
  if (argc == 2) {
    const std::string_view argument = argv[1];
    return argument == "-V" || argument == "-v" ? CommandForm::Version : CommandForm::Usage;
  }
  if (argc == 4) {
    return is_exclusion_option(argv[1]) ? CommandForm::WithExclusions : CommandForm::Usage;
  }
  return argc == 3 ? CommandForm::Plain : CommandForm::Usage;
}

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

struct FileNames {
  std::string exclusion_file;  // empty in the plain form
  std::string map_file;
  std::string output_file;
};

// `arguments` as program_arguments() gives them, of a conversion's form.
FileNames file_names(CommandForm form, const std::vector<std::string>& arguments) {
  if (form == CommandForm::WithExclusions) {
    return {std::string(exclusion_file_in_option(arguments[1])), arguments[2], arguments[3]};
  }
  return {std::string(), arguments[1], arguments[2]};
}

// Out of memory before any file was named in full: the first file the run
// would have read is named as it stands in the argument, with no copy made.
int report_no_memory_for_arguments(CommandForm form, const char* const argv[],
                                   std::FILE* error_stream) {
  const std::string_view name =
      form == CommandForm::WithExclusions ? exclusion_file_in_option(argv[1]) : argv[1];
  std::fwrite(name.data(), 1, name.size(), error_stream);
  std::fputs(read_failure_message + 2, error_stream);  // the text after "%s"
  return EXIT_FAILED;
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

// One conversion, from opening the files to putting the list in place: a
// list of steps, each of which names its file when it fails.
class Conversion {
 public:
  Conversion(const FileNames& names, std::FILE* error_stream)
      : m_names(names), m_error_stream(error_stream) {}

  int run(bool with_exclusions) {
    const std::string& exclusions = m_names.exclusion_file;
    const std::string& map = m_names.map_file;
    const std::string& output = m_names.output_file;
    const char* const open_failed = open_failure_message;
    const char* const read_failed = read_failure_message;
    const char* const write_failed = write_failure_message;
    if (with_exclusions &&
        (!step(exclusions, open_failed, read_failed, &Conversion::open_exclusions) ||
         !step(exclusions, read_failed, read_failed, &Conversion::identify_exclusions) ||
         !step(exclusions, read_failed, read_failed, &Conversion::load_exclusions))) {
      return EXIT_FAILED;
    }
    if (!step(map, open_failed, read_failed, &Conversion::open_map) ||
        !step(map, read_failed, read_failed, &Conversion::identify_map) ||
        !step(output, m_output_refusal, write_failed, &Conversion::open_output) ||
        !step(map, read_failed, read_failed, &Conversion::convert_map) ||
        !step(output, write_failed, write_failed, &Conversion::finish)) {
      return EXIT_FAILED;
    }
    // A map linked without its public symbol list, or a file that is no
    // map: the empty list stands, and the user hears why it is empty.
    if (m_map_reached == ScanState::BeforeSymbolList) {
      write_message(m_error_stream, no_symbol_list_message, map);
    }
    return EXIT_DONE;
  }

 private:
  // Runs one step on `file_name` and reports its failure: `message` (read
  // once the step has ended) when it returns false, `no_memory` when memory
  // runs out during it: the file's read or write failure, an input too large
  // for the memory at hand or an output that could not be written.
  bool step(const std::string& file_name, const char* const& message, const char* no_memory,
            bool (Conversion::*run_step)()) {
    const char* failure = nullptr;
    try {
      if (!(this->*run_step)()) {
        failure = message;
      }
    } catch (const std::bad_alloc&) {
      failure = no_memory;
    }
    if (failure != nullptr) {
      write_message(m_error_stream, failure, file_name);
    }
    return failure == nullptr;
  }

  bool open_exclusions() { return m_exclusion_file.open(m_names.exclusion_file); }

  // An input whose identity cannot be read could be the output: it is a
  // file that could not be read, and is not read at all.
  bool know_input(std::FILE* file) {
    FileIdentity identity;
    if (!identify(file, identity)) {
      return false;
    }
    m_inputs.push_back(identity);
    return true;
  }
  bool identify_exclusions() { return know_input(m_exclusion_file.get()); }

  bool load_exclusions() {
    LineReader lines(m_exclusion_file.get());
    m_exclusions.emplace();
    m_exclusions->load(lines);
    return !lines.read_failed();
  }

  bool open_map() { return m_map_file.open(m_names.map_file); }

  bool identify_map() {
    if (!know_input(m_map_file.get())) {
      return false;
    }
    m_map.emplace(m_map_file.get());
    return true;
  }

  // An output that is one of the inputs, or a link map, is refused with its
  // own message.
  bool open_output() {
    switch (m_output_file.open(m_names.output_file, m_inputs)) {
      case OutputFile::Opened::Yes:
        break;
      case OutputFile::Opened::Refused:
        return false;
      case OutputFile::Opened::SameAsInput:
        m_output_refusal = same_as_input_message;
        return false;
      case OutputFile::Opened::IsLinkMap:
        m_output_refusal = link_map_message;
        return false;
    }
    m_list.emplace(m_output_file.stream());
    return true;
  }

  bool convert_map() {
    return convert(*m_map, m_exclusions ? &*m_exclusions : nullptr, *m_list, &m_map_reached);
  }

  // The map first, then the output, whose every write is checked here.
  bool finish() {
    m_map_file.close();
    return m_list->flush() && m_output_file.commit();
  }

  const FileNames& m_names;
  std::FILE* const m_error_stream;
  const char* m_output_refusal = open_failure_message;  // see open_output()
  InputFile m_exclusion_file;
  InputFile m_map_file;
  std::vector<FileIdentity> m_inputs;
  OutputFile m_output_file;
  // Declared after the files they read and write, so gone before them.
  std::optional<ExclusionSet> m_exclusions;
  std::optional<LineReader> m_map;
  std::optional<TextWriter> m_list;
  ScanState m_map_reached = ScanState::BeforeSymbolList;
};

// The banner counts as written only once it reached standard error.
int show_version(std::FILE* error_stream) {
  if (std::fputs(version_banner, error_stream) < 0 || std::fflush(error_stream) != 0) {
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

}  // namespace

int run_command_line(int argc, const char* const argv[], std::FILE* error_stream) {
  const CommandForm form = form_of(argc, argv);
  switch (form) {
    case CommandForm::Version:
      return show_version(error_stream);
    case CommandForm::Usage:
      std::fputs(usage_text, error_stream);
      return EXIT_USAGE;
    case CommandForm::Plain:
    case CommandForm::WithExclusions:
      break;
  }
  FileNames names;
  try {
    names = file_names(form, program_arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    return report_no_memory_for_arguments(form, argv, error_stream);
  }
  return Conversion(names, error_stream).run(form == CommandForm::WithExclusions);
}

}  // namespace tarvok
