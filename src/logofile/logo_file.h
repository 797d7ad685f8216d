// The logo file: a 32-byte little-endian header, the packed pixels, zero fill to a multiple
// of 512 bytes. The checksum is the 32-bit sum of every word after the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace logoconv {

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

// Converts srcFile and writes the logo file to dstFile: 0, -4, -5 or -6.
int WriteLogoFile(int32_t x, int32_t y, const std::string& srcFile, const std::string& dstFile);

}  // namespace logoconv
