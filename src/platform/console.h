// The tool's messages: one line each, flushed at once so that they keep their order with
// whatever the libraries write and survive an abrupt end of the process.
#pragma once

#include <string_view>

namespace logoconv::platform {

void PrintLine(std::string_view text);       // standard output
void PrintErrorLine(std::string_view text);  // standard error

}  // namespace logoconv::platform
