// The PNG fast path against libpng: each input (CRCs mended) is decoded both ways. When the
// fast path takes a file, libpng must read it too, without a warning, to the very same
// picture; when it hands a file back, the file must be at its start and the picture empty.
// Any difference aborts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "picture/decoders/png/png_fast_path.h"
#include "picture_compare.h"

namespace {

[[noreturn]] void Differ(const std::string& what) {
  std::fprintf(stderr, "PNG fast path and libpng differ: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// libpng prints its warnings on the standard error stream; the libpng decode runs with
// that stream turned into a scratch file, whose size then tells whether it warned.
class StderrCatcher {
 public:
  StderrCatcher() : scratch_(std::tmpfile()) {}
  // Runs fn with standard error caught; returns the number of bytes written there.
  template <typename Fn>
  long Catch(Fn fn) {
    std::fflush(stderr);
    const int fd = fileno(scratch_);
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return static_cast<long>(lseek(fd, 0, SEEK_END));
  }

 private:
  std::FILE* scratch_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = logoconv::fuzz::Setup();
  (void)ready;
  static StderrCatcher catcher;
  const std::vector<uint8_t> bytes = logoconv::fuzz::WithPngCrcsMended(data, size);

  logoconv::CxMemFile fastFile(bytes);
  logoconv::CxImage fast(logoconv::CXIMAGE_FORMAT_PNG);
  fast.SetLimits(logoconv::fuzz::Limits());
  if (!logoconv::DecodePngFastPath(fastFile, fast)) {
    if (fastFile.Tell() != 0) Differ("handed back away from the start");
    if (fast.IsValid()) Differ("handed back with a picture");
    return 0;
  }
  logoconv::CxMemFile slowFile(bytes);
  logoconv::CxImage slow(logoconv::CXIMAGE_FORMAT_PNG);
  slow.SetLimits(logoconv::fuzz::Limits());
  bool slowOk = false;
  const long warned =
      catcher.Catch([&] { slowOk = logoconv::DecodePngWithLibpng(slowFile, slow); });
  if (!slowOk) Differ(std::string("libpng failed: ") + slow.GetLastError());
  if (warned != 0) Differ("libpng warned");
  const std::string difference = logoconv::testing_support::PictureDifference(fast, slow);
  if (!difference.empty()) Differ(difference);
  return 0;
}
