// The tool's messages: one line each, flushed at once so that they keep their order with
// whatever the libraries write and survive an abrupt end of the process.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace logoconv::platform {

void PrintLine(std::string_view text);       // standard output
void PrintErrorLine(std::string_view text);  // standard error

// Keeps what the process writes to standard error (the stream and the descriptor below it,
// where the libraries write their warnings) from construction until Release, which puts
// standard error back and returns the text. Where no temporary file can be made, standard
// error stays as it is and the text is empty.
class StandardErrorCapture {
 public:
  StandardErrorCapture();
  ~StandardErrorCapture();
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  std::string Release();

 private:
  std::FILE* held_ = nullptr;
  int saved_ = -1;
};

// The last line of text that is not empty, without its line end; empty when there is none.
std::string LastLine(std::string_view text);

}  // namespace logoconv::platform
