// Stand-in for the platform's modal message box with a single OK button.
#pragma once

namespace logoconv::platform {

// Shows text under title and waits until it is dismissed. Without a person to answer (the
// standard input or error is not a terminal) nothing is shown and nothing waits, so that
// scripts never hang.
void MessageBox(const char* text, const char* title);

// Tests replace the box; null restores the real one.
using MessageBoxHook = void (*)(const char* text, const char* title);
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace logoconv::platform
