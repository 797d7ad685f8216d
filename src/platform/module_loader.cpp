/*
 * Finds the running program's folder through /proc/self/exe and takes one C symbol out of a shared
 * module with dlopen and dlsym; the two functions share no state, and on Windows the file compiles
 * to nothing.
 */
#include "platform/module_loader.h"

#if !defined(_WIN32)

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace logoconv::platform {

std::string ExecutableDirectory() {
  // readlink does not say when the buffer was too short: grow it until the link fits.
  for (size_t size = 256; size <= (size_t{1} << 16); size *= 4) {
    std::vector<char> buffer(size);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return {};
      // The cut drops the slash as well, so a program directly under the root leaves an empty
      // string and gives "/".
      path.resize(slash);
      return path.empty() ? "/" : path;
    }
  }
  return {};
}

void* LoadModuleEntry(const std::string& path, const char* entry, std::string& failure) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    failure = why != nullptr ? why : path;
    return nullptr;
  }
  // Clears any older error, so that the dlerror below speaks of dlsym alone.
  dlerror();
  void* symbol = dlsym(module, entry);
  if (symbol == nullptr) {
    const char* why = dlerror();
    failure = why != nullptr ? why : path;
    dlclose(module);
    return nullptr;
  }
  return symbol;
}

}  // namespace logoconv::platform

#endif  // !_WIN32
