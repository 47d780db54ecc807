/*
 * Sets up the process before running the command line.
 */
#include <cstdio>

#include "console.h"
#include "driver.h"
#include "process.h"

int main(int argc, char* argv[]) {
  const bool descriptors_held = tarvok::hold_standard_descriptors();  // before any open
  tarvok::prepare_signal_handling();
  tarvok::choose_message_form();
  // Checked only now, once the message form for the report is chosen.
  if (!descriptors_held) {
    return tarvok::report_unheld_standard_descriptors(stderr);
  }
  return tarvok::run_command_line(argc, argv, stderr);
}
