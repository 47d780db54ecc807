// The run driver: one command line, start to end.
#pragma once

#include <cstdio>

namespace tarvok {

// Runs the tool on the process's argument vector `argv` (entry 0, the
// program's name, is not read), writing every message to `error_stream` and
// nothing to the standard output. On Windows the file names are taken from
// the process's wide-character arguments. Returns the exit status: EXIT_DONE
// after the version banner or a completed conversion, EXIT_FAILED after a
// file that could not be opened, read or written, EXIT_USAGE after the usage
// text.
int run_command_line(int argc, const char* const argv[], std::FILE* error_stream);

// Says that the root folder, which takes the place of a closed standard
// descriptor, could not be opened, and returns EXIT_FAILED.
int report_unheld_standard_descriptors(std::FILE* error_stream);

}  // namespace tarvok
