// Code loaded on demand where there is no GDI: a shared module found beside the running
// program (or where the install puts it relative to the program), opened only when its
// work is first asked for, so that a run that never needs it never maps its libraries.
#pragma once

#include <string>

namespace logoconv::platform {

// The folder of the running program, from /proc/self/exe, without a trailing slash; empty
// where the system does not tell. It is the program's own file, never a path the user or
// the environment names, since what is loaded from it runs as the program.
std::string ExecutableDirectory();

// Opens the shared module at `path` with every symbol bound at once and kept to itself
// (RTLD_NOW | RTLD_LOCAL), and returns the address of its C symbol `entry`. The module
// stays loaded for the life of the process. Null when the file is missing, cannot be
// loaded or lacks the symbol; `failure` then holds the system's reason.
void* LoadModuleEntry(const std::string& path, const char* entry, std::string& failure);

}  // namespace logoconv::platform
