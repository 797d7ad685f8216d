#include "platform/framework.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace logoconv::platform {

namespace {
bool g_failsForTesting = false;
}  // namespace

bool InitializeFramework() {
  if (g_failsForTesting) return false;
#if defined(_WIN32)
  // The program's own module handle is all the framework would be given.
  return GetModuleHandleA(nullptr) != nullptr;
#else
  return true;
#endif
}

void SetFrameworkFailsForTesting(bool fails) {
  g_failsForTesting = fails;
}

}  // namespace logoconv::platform
