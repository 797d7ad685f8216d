#include "platform/file_system.h"

#if defined(_WIN32)
#include <windows.h>
// The shell's path functions build on windows.h.
#include <shlwapi.h>
// shlwapi.h maps PathFileExists to PathFileExistsA, which would rename our own function.
#undef PathFileExists
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <vector>

namespace logoconv::platform {

std::string ExecutablePath() {
#if defined(_WIN32)
  // A zeroed buffer of 260 characters holds every usual install path. A longer one fills
  // the buffer completely; it is read again into larger buffers rather than used cut.
  std::vector<char> buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 32768) return {};
    buffer.assign(buffer.size() * 8, '\0');
  }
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
  return PathFileExistsA(path.c_str()) != FALSE;
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0;
#endif
}

int ClearReadOnly(const std::string& path) {
#if defined(_WIN32)
  if (!PathFileExistsA(path.c_str())) return 1;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
  // The file status carries the attributes as one byte; of it, hidden, system, volume,
  // directory and archive are kept and read-only goes. Failure is not reported here.
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x08 |
                                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  (void)SetFileAttributesA(path.c_str(), attributes & kKeptAttributes);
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
