// The logo file: a 32-byte little-endian header, the packed pixels, zero fill to a multiple
// of 512 bytes. The checksum is the 32-bit sum of every word after the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/packed_raster.h"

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

namespace logo_msg {
inline constexpr char kAddPictureError[] = "add picture error!";
inline constexpr char kCannotOpen[] = "cannot open dstfile!";
inline constexpr char kCannotWrite[] = "cannot write dstfile!";
}  // namespace logo_msg

// The smallest multiple of 512 not below 32 + byteSize, computed in 64 bits.
uint64_t LogoFileLength(uint64_t byteSize);
void StoreLogoHeader(const LogoHeader& header, uint8_t* dst);
LogoHeader ParseLogoHeader(const uint8_t* src);
// Sum of the first byteLength / 4 little-endian words, modulo 2^32; 0 for null or < 4 bytes.
uint32_t LogoChecksum(const uint8_t* words, size_t byteLength);

// Converts srcFile and writes the logo file to dstFile: 0, -4, -5 or -6.
int WriteLogoFile(int32_t x, int32_t y, const std::string& srcFile, const std::string& dstFile);

// The part of WriteLogoFile after packing: completes the header and checksum inside
// raster.file (which PackPicture sized and zeroed, pixels at offset 32) and writes it to
// dstFile. 0, -5 when the destination cannot be opened, -6 when it cannot be written (the
// earlier content then survives) or the raster is not a complete one.
int WritePackedRaster(int32_t x, int32_t y, int32_t format, PackedRaster& raster,
                      const std::string& dstFile);

}  // namespace logoconv
