#include "platform/file_output.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <limits>
#include <vector>

namespace logoconv::platform {

namespace {

FileOutputFaults g_faults;

enum class Mode {
  kBeside,   // a new file beside the target, renamed over it at the end
  kInPlace,  // the target itself, never cut before every byte is in
  kDirect,   // a device or a pipe, written as it is
};

constexpr size_t kCopyChunk = size_t{1} << 20;

// The one new file that exists beside its target at any time, removed by the signals that
// end the process before they do. The name is set and cleared with those signals held off,
// so the handler never sees half of it.
const char* volatile g_cleanupPath = nullptr;
constexpr int kCleanupSignals[] = {
    SIGINT,
    SIGTERM,
#if defined(_WIN32)
    SIGBREAK,
#else
    SIGHUP,
#endif
};
constexpr size_t kCleanupSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];

}  // namespace

void SetFileOutputFaultsForTesting(const FileOutputFaults& faults) {
  g_faults = faults;
}

#if defined(_WIN32)

namespace {

extern "C" void RemoveNewFileAndEnd(int sig) {
  const char* path = g_cleanupPath;
  // The file is open with FILE_SHARE_DELETE: it goes when the process closes it.
  if (path != nullptr) DeleteFileA(path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::string DirectoryOf(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return ".";
  return path.substr(0, last + 1);
}

bool SetLength(HANDLE file, uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool Rewind(HANDLE file) {
  LARGE_INTEGER at;
  at.QuadPart = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

struct FileReplacement::State {
  Mode mode = Mode::kInPlace;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string target;
  std::string temp;
  bool created = false;
  uint64_t oldSize = 0;
  uint64_t written = 0;
  bool failed = false;
  bool armed = false;
  void (*saved[kCleanupSignalCount])(int) = {};
};

namespace {

using State = FileReplacement::State;

void ArmCleanup(State& s) {
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    s.saved[i] = std::signal(kCleanupSignals[i], SIG_IGN);
  }
  g_cleanupPath = s.temp.c_str();
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    // A signal the process ignores stays ignored; one it handles itself stays its own.
    std::signal(kCleanupSignals[i], s.saved[i] == SIG_DFL ? RemoveNewFileAndEnd : s.saved[i]);
  }
  s.armed = true;
}

void DisarmCleanup(State& s) {
  if (!s.armed) return;
  g_cleanupPath = nullptr;
  for (size_t i = 0; i < kCleanupSignalCount; ++i) std::signal(kCleanupSignals[i], s.saved[i]);
  s.armed = false;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  if (g_faults.raiseDuringWrite != 0) std::raise(g_faults.raiseDuringWrite);
  while (size > 0) {
    if (g_faults.failWrite) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Opens the target for writing without cutting it and reserves size bytes when known.
FileWriteResult OpenInPlace(State& s, std::optional<uint64_t> size, std::error_code& error) {
  s.mode = Mode::kInPlace;
  s.created = false;
  s.written = 0;
  s.file = CreateFileA(s.target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    s.file = CreateFileA(s.target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    s.created = s.file != INVALID_HANDLE_VALUE;
  }
  if (s.file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return FileWriteResult::kCannotOpen;
  }
  LARGE_INTEGER length;
  s.oldSize = GetFileSizeEx(s.file, &length) ? static_cast<uint64_t>(length.QuadPart) : 0;
  if (size && *size > s.oldSize && !(SetLength(s.file, *size) && Rewind(s.file))) {
    error = LastError();
    return FileWriteResult::kCannotWrite;
  }
  return FileWriteResult::kWritten;
}

// Closes an in-place target: cut to its new length and flushed when every byte is in.
bool FinishInPlace(State& s) {
  bool ok = SetLength(s.file, s.written) && FlushFileBuffers(s.file);
  ok = CloseHandle(s.file) && ok;
  s.file = INVALID_HANDLE_VALUE;
  return ok;
}

void AbandonInPlace(State& s) {
  if (s.file == INVALID_HANDLE_VALUE) return;
  if (s.written == 0) (void)SetLength(s.file, s.oldSize);
  CloseHandle(s.file);
  s.file = INVALID_HANDLE_VALUE;
  if (s.created) DeleteFileA(s.target.c_str());
}

// The rename was refused: the new file is copied into the target in place.
FileWriteResult CopyInPlace(State& s, std::error_code& error) {
  const uint64_t size = s.written;
  HANDLE from = CreateFileA(s.temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) {
    error = LastError();
    return FileWriteResult::kCannotWrite;
  }
  FileWriteResult result = OpenInPlace(s, size, error);
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t left = size; result == FileWriteResult::kWritten && left > 0;) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(left < kCopyChunk ? left : kCopyChunk);
    if (!ReadFile(from, chunk.data(), want, &got, nullptr) || got == 0 ||
        !WriteAll(s.file, chunk.data(), got)) {
      error = LastError();
      result = FileWriteResult::kCannotWrite;
      break;
    }
    s.written += got;
    left -= got;
  }
  CloseHandle(from);
  if (result == FileWriteResult::kWritten && !FinishInPlace(s)) {
    error = LastError();
    result = FileWriteResult::kCannotWrite;
  }
  if (result != FileWriteResult::kWritten) AbandonInPlace(s);
  return result;
}

}  // namespace

FileWriteResult FileReplacement::Begin(const std::string& path, std::optional<uint64_t> size) {
  Abandon();
  error_.clear();
  state_ = new State;
  State& s = *state_;
  s.target = path;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  bool linked = false;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error_ = std::make_error_code(std::errc::is_a_directory);
      Abandon();
      return FileWriteResult::kCannotOpen;
    }
    // A link that leads nowhere it can be followed (a loop) cannot be opened; a file with
    // further names, or a symbolic link, is written in place through its name.
    HANDLE probe =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
      error_ = LastError();
      Abandon();
      return FileWriteResult::kCannotOpen;
    }
    if (probe != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      linked = GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks > 1;
      CloseHandle(probe);
    }
    linked = linked || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  char temp[MAX_PATH] = {};
  if (!linked && !g_faults.noFileBeside &&
      GetTempFileNameA(DirectoryOf(path).c_str(), "lgc", 0, temp) != 0) {
    s.temp = temp;
    s.file = CreateFileA(temp, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.file != INVALID_HANDLE_VALUE) {
      s.mode = Mode::kBeside;
      ArmCleanup(s);
      return FileWriteResult::kWritten;
    }
    DeleteFileA(temp);
    s.temp.clear();
  }
  const FileWriteResult opened = OpenInPlace(s, size, error_);
  if (opened != FileWriteResult::kWritten) Abandon();
  return opened;
}

bool FileReplacement::Write(const uint8_t* data, size_t size) {
  if (state_ == nullptr || state_->failed) return false;
  if (!WriteAll(state_->file, data, size)) {
    error_ = LastError();
    state_->failed = true;
    return false;
  }
  state_->written += size;
  return true;
}

FileWriteResult FileReplacement::Commit() {
  if (state_ == nullptr) return FileWriteResult::kCannotWrite;
  State& s = *state_;
  if (s.failed) {
    Abandon();
    return FileWriteResult::kCannotWrite;
  }
  FileWriteResult result = FileWriteResult::kWritten;
  if (s.mode == Mode::kInPlace) {
    if (!FinishInPlace(s)) {
      error_ = LastError();
      result = FileWriteResult::kCannotWrite;
    }
  } else {
    bool ok = FlushFileBuffers(s.file) != 0;
    ok = CloseHandle(s.file) && ok;
    s.file = INVALID_HANDLE_VALUE;
    if (!ok) {
      error_ = LastError();
      result = FileWriteResult::kCannotWrite;
    } else if (g_faults.failRename ||
               !MoveFileExA(s.temp.c_str(), s.target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      result = CopyInPlace(s, error_);
    } else {
      s.temp.clear();
    }
  }
  if (result != FileWriteResult::kWritten) {
    Abandon();
    return result;
  }
  if (!s.temp.empty()) DeleteFileA(s.temp.c_str());
  DisarmCleanup(s);
  delete state_;
  state_ = nullptr;
  return result;
}

void FileReplacement::Abandon() {
  if (state_ == nullptr) return;
  State& s = *state_;
  if (s.mode == Mode::kInPlace) {
    AbandonInPlace(s);
  } else if (s.file != INVALID_HANDLE_VALUE) {
    CloseHandle(s.file);
  }
  if (!s.temp.empty()) DeleteFileA(s.temp.c_str());
  DisarmCleanup(s);
  delete state_;
  state_ = nullptr;
}

#else

namespace {

extern "C" void RemoveNewFileAndEnd(int sig) {
  const char* path = g_cleanupPath;
  if (path != nullptr) unlink(path);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, and ends the process, as the handler returns
}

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

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (g_faults.raiseDuringWrite != 0) raise(g_faults.raiseDuringWrite);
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
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// Holds the cleanup signals off for the life of the object.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = CleanupSignalSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

struct FileReplacement::State {
  Mode mode = Mode::kInPlace;
  int fd = -1;
  std::string target;
  std::string temp;  // the new file beside the target while it exists
  bool created = false;
  bool regular = false;
  uint64_t oldSize = 0;
  uint64_t written = 0;
  bool failed = false;
  // A file-size limit makes a write fail (EFBIG) rather than end the process.
  bool xfszIgnored = false;
  struct sigaction xfszSaved {};
  bool armed = false;
  struct sigaction saved[kCleanupSignalCount] = {};
  bool installed[kCleanupSignalCount] = {};
};

namespace {

using State = FileReplacement::State;

void IgnoreFileSizeSignal(State& s) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, nullptr, &s.xfszSaved) == 0 && s.xfszSaved.sa_handler == SIG_DFL) {
    s.xfszIgnored = sigaction(SIGXFSZ, &ignore, nullptr) == 0;
  }
}

void RestoreFileSizeSignal(State& s) {
  if (s.xfszIgnored) sigaction(SIGXFSZ, &s.xfszSaved, nullptr);
  s.xfszIgnored = false;
}

// Called with the cleanup signals held off. A signal that the process ignores or handles
// itself is left to it.
void ArmCleanup(State& s) {
  struct sigaction cleanup {};
  cleanup.sa_handler = RemoveNewFileAndEnd;
  cleanup.sa_mask = CleanupSignalSet();
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    s.installed[i] = sigaction(kCleanupSignals[i], nullptr, &s.saved[i]) == 0 &&
                     s.saved[i].sa_handler == SIG_DFL &&
                     sigaction(kCleanupSignals[i], &cleanup, nullptr) == 0;
  }
  g_cleanupPath = s.temp.c_str();
  s.armed = true;
}

// Called with the cleanup signals held off, once the new file is gone or renamed.
void DisarmCleanup(State& s) {
  if (!s.armed) return;
  g_cleanupPath = nullptr;
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    if (s.installed[i]) sigaction(kCleanupSignals[i], &s.saved[i], nullptr);
    s.installed[i] = false;
  }
  s.armed = false;
}

void RemoveNewFile(State& s) {
  if (s.temp.empty()) return;
  SignalsHeld held;
  unlink(s.temp.c_str());
  DisarmCleanup(s);
  s.temp.clear();
}

// Room for size bytes before the first one is written, so that a full disk shows now. A
// file system that cannot reserve is written as the bytes come.
bool Reserve(State& s, uint64_t size) {
  if (!s.regular || size <= s.oldSize) return true;
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    return false;
  }
  const int rc = posix_fallocate(s.fd, 0, static_cast<off_t>(size));
  if (rc == 0 || rc == EINVAL || rc == EOPNOTSUPP || rc == ENODEV || rc == ESPIPE) return true;
  struct stat now;
  if (fstat(s.fd, &now) == 0 && static_cast<uint64_t>(now.st_size) != s.oldSize) {
    (void)ftruncate(s.fd, static_cast<off_t>(s.oldSize));
  }
  errno = rc;
  return false;
}

// Opens the target for writing without cutting it, and reserves size bytes when known.
FileWriteResult OpenInPlace(State& s, std::optional<uint64_t> size, std::error_code& error) {
  s.mode = Mode::kInPlace;
  s.created = false;
  s.written = 0;
  s.fd = open(s.target.c_str(), O_WRONLY | O_CLOEXEC);
  if (s.fd < 0 && errno == ENOENT) {
    s.fd = open(s.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    s.created = s.fd >= 0;
  }
  if (s.fd < 0) {
    error = Errno(errno);
    return FileWriteResult::kCannotOpen;
  }
  struct stat st;
  if (fstat(s.fd, &st) != 0) {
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

// Closes an in-place target: cut to its new length and flushed once every byte is in.
bool FinishInPlace(State& s) {
  bool ok = true;
  if (s.regular) {
    ok = ftruncate(s.fd, static_cast<off_t>(s.written)) == 0 && fsync(s.fd) == 0;
  }
  ok = close(s.fd) == 0 && ok;
  s.fd = -1;
  return ok;
}

// Gives an in-place target back as it was when nothing was written yet; a file this run
// made is removed.
void AbandonInPlace(State& s) {
  if (s.fd < 0) return;
  if (s.regular && s.written == 0) {
    struct stat now;
    if (fstat(s.fd, &now) == 0 && static_cast<uint64_t>(now.st_size) != s.oldSize) {
      (void)ftruncate(s.fd, static_cast<off_t>(s.oldSize));
    }
  }
  close(s.fd);
  s.fd = -1;
  if (s.created) unlink(s.target.c_str());
}

// The rename was refused: the new file is copied into the target in place.
FileWriteResult CopyInPlace(State& s, std::error_code& error) {
  const uint64_t size = s.written;
  const int from = open(s.temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    error = Errno(errno);
    return FileWriteResult::kCannotWrite;
  }
  FileWriteResult result = OpenInPlace(s, size, error);
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t left = size; result == FileWriteResult::kWritten && left > 0;) {
    const ssize_t got = read(from, chunk.data(), left < kCopyChunk ? left : kCopyChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !WriteAll(s.fd, chunk.data(), static_cast<size_t>(got))) {
      error = Errno(got == 0 ? EIO : errno);
      result = FileWriteResult::kCannotWrite;
      break;
    }
    s.written += static_cast<uint64_t>(got);
    left -= static_cast<uint64_t>(got);
  }
  close(from);
  if (result == FileWriteResult::kWritten && !FinishInPlace(s)) {
    error = Errno(errno);
    result = FileWriteResult::kCannotWrite;
  }
  return result;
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
    s.fd = g_faults.noFileBeside ? -1 : mkstemp(temp.data());
    if (s.fd < 0) return false;
    s.temp = temp;
    ArmCleanup(s);
  }
  s.mode = Mode::kBeside;
  // The new file stands in for the old one: the same owner (set first, as that clears
  // set-id bits) and the old permissions with owner write added. Where the owner cannot be
  // kept, the file is written in place instead, which keeps it.
  if (exists) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(s.fd, old.st_uid, old.st_gid) != 0) {
      close(s.fd);
      s.fd = -1;
      RemoveNewFile(s);
      return false;
    }
    (void)fchmod(s.fd, (old.st_mode & 07777) | S_IWUSR);
  } else {
    (void)fchmod(s.fd, NewFileMode());
  }
  return true;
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

}  // namespace

FileWriteResult FileReplacement::Begin(const std::string& path, std::optional<uint64_t> size) {
  Abandon();
  error_.clear();
  state_ = new State;
  State& s = *state_;
  if (!FinalTarget(path, s.target)) {
    error_ = Errno(ELOOP);
    Abandon();
    return FileWriteResult::kCannotOpen;
  }
  struct stat old {};
  const bool exists = stat(s.target.c_str(), &old) == 0;
  if (!exists && errno == ELOOP) {
    error_ = Errno(ELOOP);
    Abandon();
    return FileWriteResult::kCannotOpen;
  }
  if (exists && S_ISDIR(old.st_mode)) {
    error_ = Errno(EISDIR);
    Abandon();
    return FileWriteResult::kCannotOpen;
  }
  IgnoreFileSizeSignal(s);
  FileWriteResult result = FileWriteResult::kWritten;
  if (exists && !S_ISREG(old.st_mode)) {
    // A device or a pipe: renaming a file over it would replace it.
    s.mode = Mode::kDirect;
    s.fd = open(s.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (s.fd < 0) {
      error_ = Errno(errno);
      result = FileWriteResult::kCannotOpen;
    }
  } else if ((exists && old.st_nlink > 1) || !MakeFileBeside(s, exists, old)) {
    result = OpenInPlace(s, size, error_);
  }
  if (result != FileWriteResult::kWritten) Abandon();
  return result;
}

bool FileReplacement::Write(const uint8_t* data, size_t size) {
  if (state_ == nullptr || state_->failed) return false;
  if (!WriteAll(state_->fd, data, size)) {
    error_ = Errno(errno);
    state_->failed = true;
    return false;
  }
  state_->written += size;
  return true;
}

FileWriteResult FileReplacement::Commit() {
  if (state_ == nullptr) return FileWriteResult::kCannotWrite;
  State& s = *state_;
  if (s.failed) {
    Abandon();
    return FileWriteResult::kCannotWrite;
  }
  FileWriteResult result = FileWriteResult::kWritten;
  switch (s.mode) {
    case Mode::kDirect:
      if (close(s.fd) != 0) {
        error_ = Errno(errno);
        result = FileWriteResult::kCannotWrite;
      }
      s.fd = -1;
      break;
    case Mode::kInPlace:
      if (!FinishInPlace(s)) {
        error_ = Errno(errno);
        result = FileWriteResult::kCannotWrite;
      }
      break;
    case Mode::kBeside: {
      bool ok = fsync(s.fd) == 0;
      ok = close(s.fd) == 0 && ok;
      s.fd = -1;
      if (!ok) {
        error_ = Errno(errno);
        result = FileWriteResult::kCannotWrite;
        break;
      }
      bool renamed = false;
      {
        SignalsHeld held;
        renamed = !g_faults.failRename && rename(s.temp.c_str(), s.target.c_str()) == 0;
        if (renamed) {
          DisarmCleanup(s);
          s.temp.clear();
        }
      }
      if (renamed) {
        // Make the rename itself durable; a failure here leaves a complete file either way.
        SyncFolderOf(s.target);
      } else {
        // Some folders let us make a file but not replace one (sticky folders of others).
        result = CopyInPlace(s, error_);
      }
      break;
    }
  }
  if (result != FileWriteResult::kWritten) {
    Abandon();
    return result;
  }
  RemoveNewFile(s);
  RestoreFileSizeSignal(s);
  delete state_;
  state_ = nullptr;
  return result;
}

void FileReplacement::Abandon() {
  if (state_ == nullptr) return;
  State& s = *state_;
  if (s.mode == Mode::kInPlace) {
    AbandonInPlace(s);
  } else if (s.fd >= 0) {
    close(s.fd);
    s.fd = -1;
  }
  RemoveNewFile(s);
  RestoreFileSizeSignal(s);
  delete state_;
  state_ = nullptr;
}

#endif

FileReplacement::~FileReplacement() {
  Abandon();
}

FileWriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FileReplacement file;
  const FileWriteResult opened = file.Begin(path, size);
  if (opened != FileWriteResult::kWritten) return opened;
  file.Write(data, size);
  return file.Commit();
}

}  // namespace logoconv::platform
