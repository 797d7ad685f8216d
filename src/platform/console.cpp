/*
 * Writes messages to the standard streams a line at a time, and can divert descriptor 2 into a
 * temporary file and later hand back what landed there. The constructor diverts; Release or the
 * destructor undoes it, with held_ being non-null exactly while the diversion lasts.
 */
#include "platform/console.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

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

namespace {
#if defined(_WIN32)
int Dup(int fd) {
  return _dup(fd);
}
int Dup2(int from, int to) {
  return _dup2(from, to);
}
int Close(int fd) {
  return _close(fd);
}
int FileNo(std::FILE* f) {
  return _fileno(f);
}
#else
int Dup(int fd) {
  return dup(fd);
}
int Dup2(int from, int to) {
  return dup2(from, to);
}
int Close(int fd) {
  return close(fd);
}
int FileNo(std::FILE* f) {
  return fileno(f);
}
#endif
constexpr int kStandardError = 2;
}  // namespace

StandardErrorCapture::StandardErrorCapture() {
  // Text already buffered must reach the real standard error before the descriptor changes.
  std::fflush(stderr);
  held_ = std::tmpfile();
  if (held_ == nullptr) return;
  saved_ = Dup(kStandardError);
  if (saved_ < 0 || Dup2(FileNo(held_), kStandardError) < 0) {
    if (saved_ >= 0) Close(saved_);
    saved_ = -1;
    std::fclose(held_);
    held_ = nullptr;
  }
}

StandardErrorCapture::~StandardErrorCapture() {
  (void)Release();
}

std::string StandardErrorCapture::Release() {
  std::string text;
  // Null after a failed setup or an earlier Release, so the destructor's call is then harmless.
  if (held_ == nullptr) return text;
  // Pushes buffered text into the temporary file while descriptor 2 still points there.
  std::fflush(stderr);
  Dup2(saved_, kStandardError);
  Close(saved_);
  saved_ = -1;
  // The redirected descriptor shares this file's offset, which stands after the captured text.
  std::rewind(held_);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, held_)) > 0;) text.append(buffer, n);
  std::fclose(held_);
  held_ = nullptr;
  return text;
}

std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  // For "a\nb\r\n" the trimmed text is "a\nb", the break is at 1 and "b" is returned.
  const size_t start = text.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace logoconv::platform
