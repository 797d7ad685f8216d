/*
 * Runs decoders on scratch pictures and moves the first good result into the caller's picture.
 * Control goes from the two CxImage members through LoadPicture, which opens the file by name, to
 * DecodePicture, which chooses decoders by code or from the manifest, and then to Attempt, which
 * runs one. A failure comes back as false, with its text in the target's last error.
 */
#include "picture/loader.h"

#include <exception>
#include <string>

#include "picture/decoders/format_manifest.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

// One decoder on a scratch picture; the target only changes when the decoder succeeds.
bool Attempt(CxImage& target, DecodeFn decode, CxFile& file, uint32_t scratchType,
             std::string* failure) {
  CxImage scratch(scratchType);
  scratch.SetSettings(target.Settings());
  bool ok = false;
  try {
    // A std::exception thrown by the decoder counts as a failed attempt and is reported with the
    // memory text.
    ok = decode(file, scratch);
  } catch (const std::exception&) {
    scratch.SetLastError(kit::msg::kNoMemory);
    ok = false;
  }
  // A decoder that returns true without having made a picture still fails here, so an empty
  // scratch never replaces the target.
  if (ok && scratch.IsValid()) {
    target.Transfer(scratch);
    return true;
  }
  if (failure != nullptr) *failure = scratch.GetLastError();
  return false;
}

}  // namespace

bool DecodePicture(CxImage& image, CxFile& file, uint32_t imagetype) {
  if (imagetype != CXIMAGE_FORMAT_UNKNOWN) {
    const FormatRow* row = FormatRowForCode(imagetype);
    if (row == nullptr) {
      image.SetLastError(kit::msg::kUnknownFormat);
      return false;
    }
    std::string failure;
    if (Attempt(image, row->decode, file, imagetype, &failure)) return true;
    image.SetLastError(failure.c_str());
    return false;
  }
  // Probes and failed decoders move the file position, so the start is kept and sought again
  // before every row.
  const int64_t start = file.Tell();
  for (const FormatRow& row : FormatManifest()) {
    if (!file.Seek(start, SEEK_SET)) break;
    if (row.probe != nullptr && !row.probe(file)) continue;
    if (Attempt(image, row.decode, file, row.recognitionType, nullptr)) return true;
  }
  image.SetLastError(kit::msg::kUnknownFormat);
  return false;
}

bool LoadPicture(CxImage& image, const char* filename, uint32_t imagetype) {
  if (imagetype > CXIMAGE_FORMAT_UNKNOWN && imagetype < CMAX_IMAGE_FORMATS) {
    CxIOFile file;
    if (!file.Open(filename)) return false;
    if (DecodePicture(image, file, imagetype)) return true;
  }
  // Copied now because the recognition pass below overwrites the text when it fails.
  const std::string typedFailure = image.GetLastError();
  CxIOFile file;
  if (!file.Open(filename)) return false;
  const bool ok = DecodePicture(image, file, CXIMAGE_FORMAT_UNKNOWN);
  if (!ok && imagetype != CXIMAGE_FORMAT_UNKNOWN) image.SetLastError(typedFailure.c_str());
  return ok;
}

// The picture object's two loading members, the way the kit names them.
bool CxImage::Load(const char* filename, uint32_t imagetype) {
  return LoadPicture(*this, filename, imagetype);
}

bool CxImage::Decode(CxFile& file, uint32_t imagetype) {
  return DecodePicture(*this, file, imagetype);
}

}  // namespace logoconv
