#include "platform/file_output_signals.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <csignal>

namespace logoconv::platform {

namespace {

// The one new file that exists beside its target at any time. The name is set and cleared
// with the cleanup signals held off (on Windows: ignored), so the handler never sees half
// of it.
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
static_assert(sizeof kCleanupSignals / sizeof kCleanupSignals[0] == kCleanupSignalCount);

#if defined(_WIN32)

extern "C" void RemoveNewFileAndEnd(int sig) {
  const char* path = g_cleanupPath;
  // The file is open with FILE_SHARE_DELETE: it goes when the process closes it.
  if (path != nullptr) DeleteFileA(path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

#else

extern "C" void RemoveNewFileAndEnd(int sig) {
  const char* path = g_cleanupPath;
  if (path != nullptr) unlink(path);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, and ends the process, as the handler returns
}

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

#endif

}  // namespace

#if defined(_WIN32)

void NewFileCleanup::Arm(const char* path) {
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    saved_[i] = std::signal(kCleanupSignals[i], SIG_IGN);
  }
  g_cleanupPath = path;
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    // A signal the process ignores stays ignored; one it handles itself stays its own.
    std::signal(kCleanupSignals[i], saved_[i] == SIG_DFL ? RemoveNewFileAndEnd : saved_[i]);
  }
  armed_ = true;
}

void NewFileCleanup::Disarm() {
  if (!armed_) return;
  g_cleanupPath = nullptr;
  for (size_t i = 0; i < kCleanupSignalCount; ++i) std::signal(kCleanupSignals[i], saved_[i]);
  armed_ = false;
}

SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}

void FileSizeSignal::Ignore() {}
void FileSizeSignal::Restore() {}

#else

void NewFileCleanup::Arm(const char* path) {
  struct sigaction cleanup {};
  cleanup.sa_handler = RemoveNewFileAndEnd;
  cleanup.sa_mask = CleanupSignalSet();
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    installed_[i] = sigaction(kCleanupSignals[i], nullptr, &saved_[i]) == 0 &&
                    saved_[i].sa_handler == SIG_DFL &&
                    sigaction(kCleanupSignals[i], &cleanup, nullptr) == 0;
  }
  g_cleanupPath = path;
  armed_ = true;
}

void NewFileCleanup::Disarm() {
  if (!armed_) return;
  g_cleanupPath = nullptr;
  for (size_t i = 0; i < kCleanupSignalCount; ++i) {
    if (installed_[i]) sigaction(kCleanupSignals[i], &saved_[i], nullptr);
    installed_[i] = false;
  }
  armed_ = false;
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = CleanupSignalSet();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void FileSizeSignal::Ignore() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, nullptr, &saved_) == 0 && saved_.sa_handler == SIG_DFL) {
    ignored_ = sigaction(SIGXFSZ, &ignore, nullptr) == 0;
  }
}

void FileSizeSignal::Restore() {
  if (ignored_) sigaction(SIGXFSZ, &saved_, nullptr);
  ignored_ = false;
}

#endif

}  // namespace logoconv::platform
