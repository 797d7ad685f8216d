#include "platform/file_system.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <vector>

namespace logoconv::platform {

std::string ExecutablePath() {
#if defined(_WIN32)
  char buffer[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(buffer, n);
#else
  // The link names the executable even when it was started through a symbolic link or
  // a relative path.
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= (size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
#endif
}

bool PathFileExists(const std::string& path) {
#if defined(_WIN32)
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0;
#endif
}

int ClearReadOnly(const std::string& path) {
#if defined(_WIN32)
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
#else
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
    // Failure is not reported: opening the destination tells whether it can be written.
    (void)chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  }
#endif
  return 1;
}

}  // namespace logoconv::platform
