/*
 * Packs a picture and writes it out as a logo file, turning each kind of failure into a printed
 * message and an exit status. WriteLogoFile packs the source into a raster whose buffer already
 * has room for the header, and WritePackedRaster checks that buffer, seals it in place and writes
 * it in one go. The pixels are therefore not copied between packing and writing.
 */
#include "cli/logo_writer.h"

#include "base/checked_size.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "convert/pack_picture.h"
#include "logofile/logo_file.h"
#include "platform/console.h"
#include "platform/file_output.h"
#include "platform/file_system.h"

namespace logoconv {

namespace {

// The raster must be what packing promises: byteSize = width * height * format bytes at
// offset 32 of a file buffer of exactly the logo file's length.
bool IsCompleteRaster(const PackedRaster& raster, int32_t format) {
  // Signs are checked before the casts below, which would turn a negative number into a huge
  // unsigned one.
  if (raster.width <= 0 || raster.height <= 0 || raster.byteSize < 0) return false;
  if (!IsLogoFormat(format)) return false;
  // The format's value doubles as its bytes per pixel: 100 x 50 pixels at a value of 2 must give a
  // byteSize of 10000.
  CheckedSize bytes = CheckedSize(static_cast<uint64_t>(raster.width))
                          .Mul(static_cast<uint64_t>(raster.height))
                          .Mul(static_cast<uint64_t>(format));
  if (!bytes.ok() || bytes.value() != static_cast<uint64_t>(raster.byteSize)) return false;
  uint64_t fileLength = LogoFileLength(bytes.value());
  return fileLength <= UINT32_MAX && raster.file.size() == fileLength &&
         raster.pixels == raster.file.data() + kLogoHeaderSize;
}

}  // namespace

// The raster is used up only on success; after a failure it still holds its buffer. The
// completeness check has to run before sealing, which works on the buffer by these dimensions.
int WritePackedRaster(int32_t x, int32_t y, int32_t format, PackedRaster& raster,
                      const std::string& dstFile) {
  // The fill must be zero whatever packing left behind its pixels: sealing zeroes it.
  if (!IsCompleteRaster(raster, format) ||
      !SealLogoFile(raster.file.data(), raster.file.size(), static_cast<uint32_t>(raster.width),
                    static_cast<uint32_t>(raster.height), static_cast<LogoFormat>(format), x, y)) {
    platform::PrintLine(cli_msg::kCannotWrite);
    return kStatusCannotWrite;
  }
  uint8_t* file = raster.file.data();
  const size_t fileLength = raster.file.size();

  // Comes after sealing, so a rejected raster leaves the destination untouched.
  platform::ClearReadOnly(dstFile);
  switch (platform::WriteWholeFile(dstFile, file, fileLength)) {
    case platform::FileWriteResult::kWritten:
      break;
    case platform::FileWriteResult::kCannotOpen:
      platform::PrintLine(cli_msg::kCannotOpen);
      return kStatusCannotOpen;
    case platform::FileWriteResult::kCannotWrite:
      platform::PrintLine(cli_msg::kCannotWrite);
      return kStatusCannotWrite;
  }
  // pixels points into this buffer, so the two are cleared together.
  raster.file.Reset();
  raster.pixels = nullptr;
  return kStatusOk;
}

int WriteLogoFile(const RunOptions& options) {
  PackOptions pack;
  pack.format = static_cast<LogoFormat>(options.format);
  pack.dither = options.useBmpToRgb565 != 0;
  PackedRaster raster;
  // The format is tested first, so a value that is no logo format never reaches the packing.
  if (!IsLogoFormat(options.format) || PackPicture(options.srcFile, pack, raster) != 1) {
    platform::PrintLine(cli_msg::kAddPictureError);
    return kStatusPictureError;
  }
  return WritePackedRaster(options.x, options.y, options.format, raster, options.dstFile);
}

}  // namespace logoconv
