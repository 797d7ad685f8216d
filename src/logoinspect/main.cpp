/*
 * Passes the arguments after the program name to RunLogoInspect, whose result becomes the exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "logoinspect/inspect_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return logoconv::RunLogoInspect(args, std::cout, std::cerr);
}
