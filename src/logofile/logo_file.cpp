/*
 * Lays a logo file out in memory over a buffer whose pixels are already in place; the buffer stays
 * the caller's and nothing is kept between calls. Storing and parsing use the same eight byte
 * offsets, so a change to one must be made in the other. Sealing runs its checks first, then
 * zeroes the fill, stores the header and sums the result, because the checksum covers all three
 * parts.
 */
#include "logofile/logo_file.h"

#include <cstring>

#include "base/byte_order.h"

namespace logoconv {

uint64_t LogoFileLength(uint64_t byteSize) {
  // Adding 511 and clearing the low nine bits rounds up, which needs a power-of-two block: 480
  // pixel bytes give 512, 481 give 1024.
  return (byteSize + kLogoHeaderSize + kLogoBlockSize - 1) & ~uint64_t{kLogoBlockSize - 1};
}

void StoreLogoHeader(const LogoHeader& header, uint8_t* dst) {
  PutLe32(dst + 0, header.checksum);
  PutLe32(dst + 4, header.width);
  PutLe32(dst + 8, header.height);
  PutLe32(dst + 12, header.format);
  PutLe32(dst + 16, header.fileLength);
  PutLe32(dst + 20, static_cast<uint32_t>(header.x));
  PutLe32(dst + 24, static_cast<uint32_t>(header.y));
  PutLe32(dst + 28, header.reserved);
}

LogoHeader ParseLogoHeader(const uint8_t* src) {
  LogoHeader header;
  header.checksum = Le32(src + 0);
  header.width = Le32(src + 4);
  header.height = Le32(src + 8);
  header.format = Le32(src + 12);
  header.fileLength = Le32(src + 16);
  header.x = static_cast<int32_t>(Le32(src + 20));
  header.y = static_cast<int32_t>(Le32(src + 24));
  header.reserved = Le32(src + 28);
  return header;
}

uint32_t LogoChecksum(const uint8_t* words, size_t byteLength) {
  if (words == nullptr || byteLength < 4) return 0;
  uint32_t sum = 0;
  const size_t count = byteLength / 4;
  for (size_t i = 0; i < count; ++i) sum += Le32(words + 4 * i);
  return sum;
}

bool SealLogoFile(uint8_t* file, size_t fileLength, uint32_t width, uint32_t height,
                  LogoFormat format, int32_t x, int32_t y) {
  if (file == nullptr || width == 0 || height == 0 || !IsLogoFormat(format)) return false;
  // In 64 bits: width * height * 4 cannot wrap there.
  const uint64_t pixelBytes = uint64_t{width} * height * static_cast<uint64_t>(format);
  if (pixelBytes > UINT32_MAX) return false;
  const uint64_t length = LogoFileLength(pixelBytes);
  if (length > UINT32_MAX || length != fileLength) return false;

  const size_t pixelsEnd = kLogoHeaderSize + static_cast<size_t>(pixelBytes);
  std::memset(file + pixelsEnd, 0, fileLength - pixelsEnd);
  LogoHeader header;
  header.width = width;
  header.height = height;
  header.format = static_cast<uint32_t>(format);
  header.fileLength = static_cast<uint32_t>(fileLength);
  header.x = x;
  header.y = y;
  StoreLogoHeader(header, file);
  // The sum starts past the checksum's own word, so the second store changes nothing that was
  // summed.
  header.checksum = LogoChecksum(file + 4, fileLength - 4);
  StoreLogoHeader(header, file);
  return true;
}

}  // namespace logoconv
