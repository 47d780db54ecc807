#include <cstdio>

#include "driver.h"

int main(int argc, char* argv[]) { return tarvok::run_command_line(argc, argv, stderr); }
