// The helpers every test may use: temporary folders and files, reading and writing whole
// files, a decode of bytes in memory, a decoded picture's colours and its checksum, and the
// public corpus folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "picture/cxfile.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"

namespace logoconv::testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it when
// the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "logoconv-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Folders made read-only by a test must be writable again to be emptied.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The names in a folder, sorted.
inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The permission bits of a path (following links); -1 when it is missing.
inline int Mode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// A path in the system's temporary folder that no other test (or test process) uses.
inline std::string UniqueTempPath(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  const std::string name = "logoconv_" + std::to_string(static_cast<long>(getpid())) + "_" +
                           std::to_string(counter++) + "_" + stem;
  return (std::filesystem::temp_directory_path() / name).string();
}

inline bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The bytes in a file of its own in the temporary folder, removed when the test ends.
class TempFile {
 public:
  TempFile(const std::string& stem, std::span<const uint8_t> bytes)
      : path_(UniqueTempPath(stem)), ok_(WriteFileBytes(path_, bytes)) {}
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }
  const std::string& str() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

struct Decoded {
  bool ok = false;
  std::string error;
  std::unique_ptr<CxImage> image;
};

// One decoder on bytes in memory, with a fresh picture as the loader hands it over.
inline Decoded DecodeWith(DecodeFn decode, uint32_t type, std::span<const uint8_t> bytes) {
  Decoded d;
  d.image = std::make_unique<CxImage>(type);
  CxMemFile file(bytes);
  d.ok = decode(file, *d.image);
  d.error = d.image->GetLastError();
  return d;
}

// The colour of every pixel as 0xRRGGBB (alpha switch off), top row first.
inline std::vector<uint32_t> Pixels(const CxImage& image) {
  std::vector<uint32_t> out;
  for (long y = static_cast<long>(image.GetHeight()) - 1; y >= 0; --y) {
    for (long x = 0; x < static_cast<long>(image.GetWidth()); ++x) {
      RGBQUAD c = image.GetPixelColor(x, y, false);
      out.push_back((uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue);
    }
  }
  return out;
}

// FNV-1a (64 bit) over width, height and every pixel's blue, green and red, top row first,
// and the alpha plane's bytes after them when the picture has one: a decoded picture
// pinned in one number.
inline uint64_t PixelChecksum(const CxImage& image) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  mix(image.GetWidth(), 4);
  mix(image.GetHeight(), 4);
  for (uint32_t rgb : Pixels(image)) mix(rgb, 3);
  if (image.HasAlpha()) {
    for (long y = static_cast<long>(image.GetHeight()) - 1; y >= 0; --y) {
      for (long x = 0; x < static_cast<long>(image.GetWidth()); ++x) {
        mix(image.GetPixelColor(x, y, true).rgbReserved, 1);
      }
    }
  }
  return h;
}

// The public test pictures, one folder per format; absent on a user's machine.
inline std::filesystem::path CorpusFolder(const std::string& format = "") {
  return format.empty() ? std::filesystem::path(LOGOCONV_CORPUS_DIR)
                        : std::filesystem::path(LOGOCONV_CORPUS_DIR) / format;
}

// Every regular file below a folder, in a fixed order.
inline std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace logoconv::testing_support
