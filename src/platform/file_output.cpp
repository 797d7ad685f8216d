#include "platform/file_output.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <vector>

namespace logoconv::platform {

namespace {

FileOutputFaults g_faults;

#if defined(_WIN32)

std::string DirectoryOf(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return ".";
  return path.substr(0, last + 1);
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    if (g_faults.failWrite) return false;
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

FileWriteResult WriteInPlace(const std::string& path, const uint8_t* data, size_t size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileWriteResult::kCannotOpen;
  bool ok = WriteAll(file, data, size) && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  return ok ? FileWriteResult::kWritten : FileWriteResult::kCannotWrite;
}

#else

// Follows symbolic links to the path that names the file itself; a link that points
// nowhere yet gives the path it points to, so the file is made there.
std::string FinalTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return target;
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.starts_with('/')) {
      target = link;
    } else {
      size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
  return path;  // a loop of links: opening the path reports it
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    if (g_faults.failWrite) {
      errno = ENOSPC;
      return false;
    }
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes, flushes to the disk where the file is a plain one, and closes; false when any
// of these fails. The descriptor is closed in every case.
bool FinishFile(int fd, const uint8_t* data, size_t size) {
  bool ok = WriteAll(fd, data, size);
  struct stat st;
  if (ok && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ok = fsync(fd) == 0;
  return (close(fd) == 0) && ok;
}

FileWriteResult WriteInPlace(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FileWriteResult::kCannotOpen;
  return FinishFile(fd, data, size) ? FileWriteResult::kWritten : FileWriteResult::kCannotWrite;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

#endif

}  // namespace

void SetFileOutputFaultsForTesting(const FileOutputFaults& faults) {
  g_faults = faults;
}

#if defined(_WIN32)

FileWriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileWriteResult::kCannotOpen;
  }
  char temp[MAX_PATH] = {};
  if (g_faults.noFileBeside || GetTempFileNameA(DirectoryOf(path).c_str(), "lgc", 0, temp) == 0) {
    return WriteInPlace(path, data, size);
  }
  HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(temp);
    return WriteInPlace(path, data, size);
  }
  bool ok = WriteAll(file, data, size) && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  if (!ok) {
    DeleteFileA(temp);
    return FileWriteResult::kCannotWrite;
  }
  if (!MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temp);
    return WriteInPlace(path, data, size);
  }
  return FileWriteResult::kWritten;
}

#else

FileWriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::string target = FinalTarget(path);
  struct stat old;
  bool exists = stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return FileWriteResult::kCannotOpen;
  // A device or a pipe is written as it is; renaming a file over it would replace it. A
  // file with further names (hard links) is written in place too, so that every name
  // keeps showing the same file.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) {
    return WriteInPlace(target, data, size);
  }

  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = directory + "." + name + ".XXXXXX";
  int fd = g_faults.noFileBeside ? -1 : mkstemp(temp.data());
  if (fd < 0) return WriteInPlace(target, data, size);

  // The new file stands in for the old one: the same owner (set first, as that clears
  // set-id bits) and the old permissions with owner write added. Where the owner cannot be
  // kept, the file is written in place instead, which keeps it.
  if (exists) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
      close(fd);
      unlink(temp.c_str());
      return WriteInPlace(target, data, size);
    }
    (void)fchmod(fd, (old.st_mode & 07777) | S_IWUSR);
  } else {
    (void)fchmod(fd, NewFileMode());
  }

  if (!FinishFile(fd, data, size)) {
    unlink(temp.c_str());
    return FileWriteResult::kCannotWrite;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    // Some folders let us write a file but not replace one (sticky folders of others).
    unlink(temp.c_str());
    return WriteInPlace(target, data, size);
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  int dirFd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)fsync(dirFd);
    close(dirFd);
  }
  return FileWriteResult::kWritten;
}

#endif

}  // namespace logoconv::platform
