// The signals around a file replacement. While the new file beside its target exists,
// SIGINT, SIGTERM and SIGHUP (on Windows SIGINT, SIGTERM and SIGBREAK) remove it before they
// end the process. On POSIX those signals are held off while the new file's name is set or
// cleared, and SIGXFSZ is ignored while the replacement lasts, so that a file-size limit
// makes a write fail instead of ending the process.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <cstddef>

namespace logoconv::platform {

inline constexpr size_t kCleanupSignalCount = 3;

// Removes one file when a cleanup signal ends the process. One is armed at a time in a
// process.
class NewFileCleanup {
 public:
  // From now on the cleanup signals remove the file at path before they end the process;
  // path must stay valid until Disarm. A signal that the process ignores or handles itself
  // is left to it. On POSIX, called with the signals held off (SignalsHeld).
  void Arm(const char* path);
  // The signals as they were before Arm; nothing when not armed. On POSIX, called with the
  // signals held off, once the file is gone or renamed.
  void Disarm();

 private:
  bool armed_ = false;
#if defined(_WIN32)
  void (*saved_[kCleanupSignalCount])(int) = {};
#else
  struct sigaction saved_[kCleanupSignalCount] = {};
  bool installed_[kCleanupSignalCount] = {};
#endif
};

// Holds the cleanup signals off for the life of the object, so that the handler never sees
// half of a name. On Windows it does nothing: there Arm ignores the signals while it sets
// the name.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t saved_;
#endif
};

// SIGXFSZ ignored between Ignore and Restore when the process left it at its default, so
// that a write past a file-size limit fails (EFBIG). Nothing on Windows, which has no such
// signal.
class FileSizeSignal {
 public:
  void Ignore();
  void Restore();

 private:
#if !defined(_WIN32)
  bool ignored_ = false;
  struct sigaction saved_ {};
#endif
};

}  // namespace logoconv::platform
