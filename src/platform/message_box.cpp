#include "platform/message_box.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
// windows.h maps MessageBox to MessageBoxA, which would rename our own function below.
#undef MessageBox
#else
#include <unistd.h>
#endif

namespace logoconv::platform {

namespace {
MessageBoxHook g_hook = nullptr;

void ShowBox(const char* text, const char* title) {
#if defined(_WIN32)
  MessageBoxA(nullptr, text, title, MB_OK);
#else
  // A terminal stands in for the dialog; with nobody at one, nothing is shown and the
  // run goes on, so that scripts and CI never wait for a key.
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return;
  std::fprintf(stderr, "%s: %s [OK]", title, text);
  std::fflush(stderr);
  int c;
  while ((c = std::getchar()) != '\n' && c != EOF) {
  }
#endif
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { g_hook = hook; }

void MessageBox(const char* text, const char* title) {
  if (g_hook != nullptr) {
    g_hook(text, title);
    return;
  }
  ShowBox(text, title);
}

}  // namespace logoconv::platform
