#include "platform/console.h"

#include <cstdio>

namespace logoconv::platform {

namespace {
void WriteLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

void PrintLine(std::string_view text) {
  WriteLine(stdout, text);
}
void PrintErrorLine(std::string_view text) {
  WriteLine(stderr, text);
}

}  // namespace logoconv::platform
