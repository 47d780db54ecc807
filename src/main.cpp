#include <cstdio>

#include "driver.h"
#include "process.h"

int main(int argc, char* argv[]) {
  tarvok::prepare_signal_handling();
  return tarvok::run_command_line(argc, argv, stderr);
}
