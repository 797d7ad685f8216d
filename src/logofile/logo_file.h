// The logo file: a 32-byte little-endian header, the packed pixels, zero fill to a multiple
// of 512 bytes. The checksum is the 32-bit sum of every word after the first. This is the
// layout alone: nothing here prints, reads pictures or knows the command line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace logoconv {

// The output pixel format; its value is the bytes per pixel.
enum LogoFormat : int32_t {
  kRgb565 = 2,
  kRgb888 = 3,
  kXrgb8888 = 4,
};

constexpr bool IsLogoFormat(int64_t format) {
  return format == kRgb565 || format == kRgb888 || format == kXrgb8888;
}

inline constexpr size_t kLogoHeaderSize = 32;
inline constexpr size_t kLogoBlockSize = 512;

struct LogoHeader {
  uint32_t checksum = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t fileLength = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t reserved = 0;
};

// The smallest multiple of 512 not below 32 + byteSize, computed in 64 bits.
uint64_t LogoFileLength(uint64_t byteSize);
void StoreLogoHeader(const LogoHeader& header, uint8_t* dst);
LogoHeader ParseLogoHeader(const uint8_t* src);
// Sum of the first byteLength / 4 little-endian words, modulo 2^32; 0 for null or < 4 bytes.
uint32_t LogoChecksum(const uint8_t* words, size_t byteLength);

// Completes a logo file assembled in memory: `file` holds fileLength bytes with the
// pixels, width * height * format bytes, at offset 32. The fill after the pixels is
// zeroed, whatever was there, then the header and its checksum are stored. False, with
// the buffer untouched, when the lengths do not describe a whole logo file (fileLength must
// be LogoFileLength of the pixel bytes and fit the header's 32 bits).
bool SealLogoFile(uint8_t* file, size_t fileLength, uint32_t width, uint32_t height,
                  LogoFormat format, int32_t x, int32_t y);

}  // namespace logoconv
