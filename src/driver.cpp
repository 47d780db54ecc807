// Command line and run driver.
#include "driver.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "conversion.h"
#include "converter.h"
#include "exclusion_set.h"
#include "file_system.h"
#include "output_file.h"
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
  write_message(error_stream, read_failure_message, name);
  return EXIT_FAILED;
}

// One conversion, from opening the files to putting the list in place: a
// list of steps, each of which names its file when it fails.
class Conversion {
 public:
  Conversion(FileSystem& files, const FileNames& names, std::FILE* error_stream)
      : m_files(files), m_names(names), m_error_stream(error_stream), m_output_file(files) {}

  int run(bool with_exclusions) {
    const std::string& exclusions = m_names.exclusion_file;
    const std::string& map = m_names.map_file;
    const std::string& output = m_names.output_file;
    const Message* const open_failed = &open_failure_message;
    const Message* const read_failed = &read_failure_message;
    const Message* const write_failed = &write_failure_message;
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
        !step(output, m_output_refusal, write_failed, &Conversion::finish)) {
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
  bool step(const std::string& file_name, const Message* const& message, const Message* no_memory,
            bool (Conversion::*run_step)()) {
    const Message* failure = nullptr;
    try {
      if (!(this->*run_step)()) {
        failure = message;
      }
    } catch (const std::bad_alloc&) {
      failure = no_memory;
    }
    if (failure != nullptr) {
      write_message(m_error_stream, *failure, file_name);
    }
    return failure == nullptr;
  }

  bool open_input(const std::string& name, OpenFile& file) {
    NativeHandle handle = NO_HANDLE;
    if (m_files.open(name, Access::Read, handle) != Status::Done) {
      return false;
    }
    file = OpenFile(m_files, handle);
    return true;
  }
  bool open_exclusions() { return open_input(m_names.exclusion_file, m_exclusion_file); }

  // An input whose identity cannot be read could be the output: it is a
  // file that could not be read, and is not read at all.
  bool know_input(const OpenFile& file) {
    FileIdentity identity;
    if (m_files.identify(file.handle(), identity) != Status::Done) {
      return false;
    }
    m_inputs.push_back(identity);
    return true;
  }
  bool identify_exclusions() { return know_input(m_exclusion_file); }

  bool load_exclusions() {
    LineReader lines(m_files, m_exclusion_file.handle());
    m_exclusions.emplace();
    m_exclusions->load(lines);
    return !lines.read_failed();
  }

  bool open_map() { return open_input(m_names.map_file, m_map_file); }

  bool identify_map() {
    if (!know_input(m_map_file)) {
      return false;
    }
    m_map.emplace(m_files, m_map_file.handle());
    return true;
  }

  // An output that is one of the inputs, or a link map, is refused with its
  // own message, when it is opened or, should another file have taken its
  // name meanwhile, when the list is put in place.
  bool output_done(OutputFile::Result result) {
    switch (result) {
      case OutputFile::Result::Done:
        return true;
      case OutputFile::Result::Failed:
        break;
      case OutputFile::Result::SameAsInput:
        m_output_refusal = &same_as_input_message;
        break;
      case OutputFile::Result::IsLinkMap:
        m_output_refusal = &link_map_message;
        break;
    }
    return false;
  }

  bool open_output() {
    if (!output_done(m_output_file.open(m_names.output_file, m_inputs))) {
      return false;
    }
    m_list.emplace(m_files, m_output_file.list());
    return true;
  }

  bool convert_map() {
    return convert(*m_map, m_exclusions ? &*m_exclusions : nullptr, *m_list, &m_map_reached);
  }

  // The map first, then the output, whose every write is checked here.
  bool finish() {
    m_map_file.close();
    m_output_refusal = &write_failure_message;
    return m_list->flush() && output_done(m_output_file.commit());
  }

  FileSystem& m_files;
  const FileNames& m_names;
  std::FILE* const m_error_stream;
  // The output's message, should its step fail: its open failure, then its
  // write failure, unless output_done() found it to be an input or a map.
  const Message* m_output_refusal = &open_failure_message;
  OpenFile m_exclusion_file;
  OpenFile m_map_file;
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
  return write_text(error_stream, version_banner) ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

int report_unheld_standard_descriptors(std::FILE* error_stream) {
  write_message(error_stream, open_failure_message, "/");
  return EXIT_FAILED;
}

int run_command_line(int argc, const char* const argv[], std::FILE* error_stream) {
  const CommandForm form = form_of(argc, argv);
  switch (form) {
    case CommandForm::Version:
      return show_version(error_stream);
    case CommandForm::Usage:
      write_text(error_stream, usage_text);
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
  return Conversion(native_file_system(), names, error_stream)
      .run(form == CommandForm::WithExclusions);
}

}  // namespace tarvok
