// The application framework the tool initialises before it does anything else.
#pragma once

namespace logoconv::platform {

// True when the framework is ready. Where the tool runs without one, there is nothing to
// set up and this always succeeds.
bool InitializeFramework();

// Tests make the initialisation fail to reach the path that handles it.
void SetFrameworkFailsForTesting(bool fails);

}  // namespace logoconv::platform
