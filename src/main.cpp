#include <cstdio>

#include "console.h"
#include "driver.h"
#include "process.h"

int main(int argc, char* argv[]) {
  tarvok::prepare_signal_handling();
  tarvok::choose_message_form();
  return tarvok::run_command_line(argc, argv, stderr);
}
