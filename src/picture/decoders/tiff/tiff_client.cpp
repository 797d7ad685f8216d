// libtiff's view of the file: client procedures over the bounded reader, with a mapping
// that is a copy of the file's bytes, and libtiff's printing silenced; and the tags of the
// page.
#include <algorithm>
#include <cstdint>

#include "picture/decoders/tiff/tiff_parts.h"

namespace logoconv::tiff {

namespace {

TiffSource& SourceOf(thandle_t handle) {
  return *static_cast<TiffSource*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  return static_cast<tmsize_t>(SourceOf(handle).file->Read(buffer, 1, static_cast<size_t>(size)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;  // opened for reading only
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  TiffSource& source = SourceOf(handle);
  constexpr toff_t kFailed = static_cast<toff_t>(-1);
  // SEEK_CUR and SEEK_END carry a signed offset in libtiff's unsigned type.
  const int64_t signedOffset = static_cast<int64_t>(offset);
  int64_t from = 0;
  switch (whence) {
    case SEEK_SET:
      if (offset > static_cast<toff_t>(INT64_MAX - source.base)) return kFailed;
      from = source.base;
      break;
    case SEEK_CUR:
      from = source.file->Tell();
      break;
    case SEEK_END:
      from = source.file->Size();
      break;
    default:
      return kFailed;
  }
  // Seeks outside the file fail in the reader, so only the sum itself needs guarding.
  if (signedOffset > 0 && from > INT64_MAX - signedOffset) return kFailed;
  if (signedOffset < 0 && from < INT64_MIN - signedOffset) return kFailed;
  const int64_t target = from + signedOffset;
  if (target < source.base || !source.file->Seek(target, SEEK_SET)) return kFailed;
  return static_cast<toff_t>(target - source.base);
}

int CloseProc(thandle_t) {
  return 0;  // the loader closes the file
}

toff_t SizeProc(thandle_t handle) {
  const TiffSource& source = SourceOf(handle);
  return static_cast<toff_t>(source.file->Size() - source.base);
}

// libtiff reads a mapped file more leniently than one it reads piece by piece: 4.5 refuses
// an uncompressed tile whose byte count differs from its size only when the file is not
// mapped, as writers that pad their tiles do. So the file is read into memory once and
// handed over as its mapping, unless it is larger than the picture ceiling; then libtiff
// reads it through the reader.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  TiffSource& source = SourceOf(handle);
  const int64_t bytes = source.file->Size() - source.base;
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > source.ceiling) return 0;
  const int64_t position = source.file->Tell();
  const bool read = source.contents.Allocate(static_cast<size_t>(bytes)) &&
                    source.file->Seek(source.base, SEEK_SET) &&
                    source.file->ReadExact(source.contents.data(), static_cast<size_t>(bytes));
  source.file->Seek(position, SEEK_SET);
  if (!read) {
    source.contents.Reset();
    return 0;
  }
  *base = source.contents.data();
  *size = static_cast<toff_t>(bytes);
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's warnings and errors: nothing is printed. Returning 1 keeps the message from
// reaching the process-wide handlers as well.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

void SilenceLibtiff() {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

TiffHandle OpenClient(TiffSource& source) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (options == nullptr) return nullptr;
  // No single allocation of libtiff's may pass the picture ceiling either.
  const uint64_t ceiling = source.ceiling;
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.get(), static_cast<tmsize_t>(std::min<uint64_t>(ceiling, INT64_MAX)));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
  return TiffHandle(TIFFClientOpenExt("logoconv", "r", &source, ReadProc, WriteProc, SeekProc,
                                      CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
}

TiffPage ReadPage(TIFF* tif) {
  TiffPage page;
  // A tag that is absent leaves the value set above.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &page.orientation);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &page.planar);
  uint32_t rows = 0;
  // Absent: all rows in one strip.
  if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows) == 0 || rows == 0) rows = page.height;
  page.rowsPerStrip = std::min(rows, page.height);
  return page;
}

bool ClassicCompression(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_NEXT:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_THUNDERSCAN:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24:
      return true;
    default:
      return false;
  }
}

}  // namespace logoconv::tiff
