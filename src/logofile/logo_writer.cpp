/*
 * Turns a packed raster into a logo file on disk, reusing the raster's own buffer as the file
 * image so that the pixels are not copied. The raster's sizes are checked before anything is
 * written into the buffer, then the fill, header and checksum are completed in that order. Each
 * failure prints its message and returns its own status.
 */
#include <cstring>

#include "cli/exit_status.h"
#include "cli/run_options.h"
#include "convert/pack_picture.h"
#include "logofile/logo_file.h"
#include "picture/checked_size.h"
#include "platform/console.h"
#include "platform/file_output.h"
#include "platform/file_system.h"

namespace logoconv {

namespace {

// The raster must be what packing promises: byteSize = width * height * format bytes at
// offset 32 of a file buffer of exactly the logo file's length.
bool IsCompleteRaster(const PackedRaster& raster, int32_t format) {
  if (raster.width <= 0 || raster.height <= 0 || raster.byteSize < 0) return false;
  if (format != kRgb565 && format != kRgb888 && format != kXrgb8888) return false;
  CheckedSize bytes = CheckedSize(static_cast<uint64_t>(raster.width))
                          .Mul(static_cast<uint64_t>(raster.height))
                          .Mul(static_cast<uint64_t>(format));
  if (!bytes.ok() || bytes.value() != static_cast<uint64_t>(raster.byteSize)) return false;
  // The product equals an int32_t here, so the rounding cannot wrap: 100 x 100 at 2 bytes is
  // 20000, and the file is 20480 bytes long.
  uint64_t fileLength = LogoFileLength(bytes.value());
  return fileLength <= UINT32_MAX && raster.file.size() == fileLength &&
         raster.pixels == raster.file.data() + kLogoHeaderSize;
}

}  // namespace

int WritePackedRaster(int32_t x, int32_t y, int32_t format, PackedRaster& raster,
                      const std::string& dstFile) {
  if (!IsCompleteRaster(raster, format)) {
    platform::PrintLine(logo_msg::kCannotWrite);
    return kStatusCannotWrite;
  }
  uint8_t* file = raster.file.data();
  const size_t fileLength = raster.file.size();
  // The check above puts this offset within the buffer, so the length subtraction below cannot go
  // negative.
  const size_t pixelsEnd = kLogoHeaderSize + static_cast<size_t>(raster.byteSize);
  // The fill must be zero whatever packing left behind its pixels.
  std::memset(file + pixelsEnd, 0, fileLength - pixelsEnd);

  LogoHeader header;
  header.width = static_cast<uint32_t>(raster.width);
  header.height = static_cast<uint32_t>(raster.height);
  header.format = static_cast<uint32_t>(format);
  header.fileLength = static_cast<uint32_t>(fileLength);
  header.x = x;
  header.y = y;
  StoreLogoHeader(header, file);
  // The header must already be stored, since its other seven words are part of the sum; the second
  // store then fills in the checksum alone.
  header.checksum = LogoChecksum(file + 4, fileLength - 4);
  StoreLogoHeader(header, file);

  platform::ClearReadOnly(dstFile);
  switch (platform::WriteWholeFile(dstFile, file, fileLength)) {
    case platform::FileWriteResult::kWritten:
      break;
    case platform::FileWriteResult::kCannotOpen:
      platform::PrintLine(logo_msg::kCannotOpen);
      return kStatusCannotOpen;
    case platform::FileWriteResult::kCannotWrite:
      platform::PrintLine(logo_msg::kCannotWrite);
      return kStatusCannotWrite;
  }
  // Only a written file gives up the buffer. The pixel pointer points into it and has to be
  // cleared with it.
  raster.file.Reset();
  raster.pixels = nullptr;
  return kStatusOk;
}

int WriteLogoFile(int32_t x, int32_t y, const std::string& srcFile, const std::string& dstFile) {
  PackedRaster raster;
  if (PackPicture(srcFile, raster) != 1) {
    platform::PrintLine(logo_msg::kAddPictureError);
    return kStatusPictureError;
  }
  return WritePackedRaster(x, y, ProgramOptions().format, raster, dstFile);
}

}  // namespace logoconv
