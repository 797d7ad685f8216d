// Small file-system services the front end and the writer need from the platform.
#pragma once

#include <string>

namespace logoconv::platform {

// The full path of the running executable; empty when the platform cannot say.
std::string ExecutablePath();

// True when a file or a directory exists at path.
bool PathFileExists(const std::string& path);

// Makes an existing destination writable for its owner and leaves the rest of its
// permissions as they were; a missing path or one whose status cannot be read is left
// alone. On Windows its attributes keep hidden, system, directory and archive and lose
// read-only. The open that follows decides the outcome, so this always returns 1.
int ClearReadOnly(const std::string& path);

}  // namespace logoconv::platform
