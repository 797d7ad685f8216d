// The file replacement on POSIX systems: symbolic links followed to the file they name, the
// new file made beside the target with the old one's owner and permissions, a target with
// further names written in place with its space reserved first, a device or a pipe written
// as it is.
#if !defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "platform/file_output_parts.h"

namespace logoconv::platform::replacement {

namespace {

std::error_code Errno(int e) {
  return std::error_code(e, std::generic_category());
}

// Follows symbolic links to the path that names the file itself; a link that points
// nowhere yet gives the path it points to, so the file is made there. False for a loop of
// links, or a chain too long to follow.
bool FinalTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return true;
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.starts_with('/')) {
      target = link;
    } else {
      size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
  return false;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Room for size bytes before the first one is written, so that a full disk shows now. A
// file system that cannot reserve is written as the bytes come.
bool Reserve(State& s, uint64_t size) {
  if (!s.regular || size <= s.oldSize) return true;
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    return false;
  }
  const int rc = posix_fallocate(s.file, 0, static_cast<off_t>(size));
  if (rc == 0 || rc == EINVAL || rc == EOPNOTSUPP || rc == ENODEV || rc == ESPIPE) return true;
  struct stat now;
  if (fstat(s.file, &now) == 0 && static_cast<uint64_t>(now.st_size) != s.oldSize) {
    (void)ftruncate(s.file, static_cast<off_t>(s.oldSize));
  }
  errno = rc;
  return false;
}

// Makes the new file beside the target; false when the folder does not allow it.
bool MakeFileBeside(State& s, bool exists, const struct stat& old) {
  const size_t slash = s.target.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : s.target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? s.target : s.target.substr(slash + 1);
  std::string temp = directory + "." + name + ".XXXXXX";
  {
    SignalsHeld held;
    s.file = Faults().noFileBeside ? -1 : mkstemp(temp.data());
    if (s.file < 0) return false;
    s.temp = temp;
    s.cleanup.Arm(s.temp.c_str());
  }
  s.mode = Mode::kBeside;
  // The new file stands in for the old one: the same owner (set first, as that clears
  // set-id bits) and the old permissions with owner write added. Where the owner cannot be
  // kept, the file is written in place instead, which keeps it.
  if (exists) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(s.file, old.st_uid, old.st_gid) != 0) {
      close(s.file);
      s.file = -1;
      RemoveNewFile(s);
      return false;
    }
    (void)fchmod(s.file, (old.st_mode & 07777) | S_IWUSR);
  } else {
    (void)fchmod(s.file, NewFileMode());
  }
  return true;
}

}  // namespace

std::error_code LastError() {
  return Errno(errno);
}

FileWriteResult OpenTarget(State& s, const std::string& path, std::optional<uint64_t> size,
                           std::error_code& error) {
  if (!FinalTarget(path, s.target)) {
    error = Errno(ELOOP);
    return FileWriteResult::kCannotOpen;
  }
  struct stat old {};
  const bool exists = stat(s.target.c_str(), &old) == 0;
  if (!exists && errno == ELOOP) {
    error = Errno(ELOOP);
    return FileWriteResult::kCannotOpen;
  }
  if (exists && S_ISDIR(old.st_mode)) {
    error = Errno(EISDIR);
    return FileWriteResult::kCannotOpen;
  }
  s.fileSizeSignal.Ignore();
  if (exists && !S_ISREG(old.st_mode)) {
    // A device or a pipe: renaming a file over it would replace it.
    s.mode = Mode::kDirect;
    s.file = open(s.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (s.file < 0) {
      error = Errno(errno);
      return FileWriteResult::kCannotOpen;
    }
    return FileWriteResult::kWritten;
  }
  if ((exists && old.st_nlink > 1) || !MakeFileBeside(s, exists, old)) {
    return OpenInPlace(s, size, error);
  }
  return FileWriteResult::kWritten;
}

FileWriteResult OpenInPlace(State& s, std::optional<uint64_t> size, std::error_code& error) {
  s.mode = Mode::kInPlace;
  s.created = false;
  s.written = 0;
  s.file = open(s.target.c_str(), O_WRONLY | O_CLOEXEC);
  if (s.file < 0 && errno == ENOENT) {
    s.file = open(s.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    s.created = s.file >= 0;
  }
  if (s.file < 0) {
    error = Errno(errno);
    return FileWriteResult::kCannotOpen;
  }
  struct stat st;
  if (fstat(s.file, &st) != 0) {
    error = Errno(errno);
    return FileWriteResult::kCannotWrite;
  }
  s.regular = S_ISREG(st.st_mode);
  s.oldSize = s.regular ? static_cast<uint64_t>(st.st_size) : 0;
  if (size && !Reserve(s, *size)) {
    error = Errno(errno);
    return FileWriteResult::kCannotWrite;
  }
  return FileWriteResult::kWritten;
}

bool FinishInPlace(State& s) {
  bool ok = true;
  if (s.regular) {
    ok = ftruncate(s.file, static_cast<off_t>(s.written)) == 0 && fsync(s.file) == 0;
  }
  ok = close(s.file) == 0 && ok;
  s.file = -1;
  return ok;
}

void AbandonInPlace(State& s) {
  if (s.file < 0) return;
  if (s.regular && s.written == 0) {
    struct stat now;
    if (fstat(s.file, &now) == 0 && static_cast<uint64_t>(now.st_size) != s.oldSize) {
      (void)ftruncate(s.file, static_cast<off_t>(s.oldSize));
    }
  }
  close(s.file);
  s.file = -1;
  if (s.created) unlink(s.target.c_str());
}

size_t WriteSome(FileHandle file, const uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t n = write(file, data, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    return 0;
  }
}

void SetDiskFullError() {
  errno = ENOSPC;
}

size_t ReadSome(FileHandle file, uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t n = read(file, data, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // the new file is shorter than what was written to it
    return 0;
  }
}

FileHandle OpenToRead(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool CloseFile(FileHandle& file, bool flush) {
  bool ok = !flush || fsync(file) == 0;
  ok = close(file) == 0 && ok;
  file = -1;
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void SyncFolderOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)fsync(dirFd);
    close(dirFd);
  }
}

void RemoveFile(const std::string& path) {
  unlink(path.c_str());
}

}  // namespace logoconv::platform::replacement

#endif  // !_WIN32
