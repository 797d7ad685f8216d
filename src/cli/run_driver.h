// The run from start to end: framework, command line, conversion, exit status.
#pragma once

namespace logoconv {

// Parses the command line and writes the logo file: -3 (after the usage text) when the
// command line is unusable, else the writer's status.
int RunConversion(int argc, const char* const argv[]);

// The process entry behind main: -2 when the framework cannot be initialised, else the
// status of RunConversion.
int RunProcess(int argc, const char* const argv[]);

}  // namespace logoconv
