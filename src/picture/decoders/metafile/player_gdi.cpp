// The metafile player on Windows: the record check cuts a metafile down to the records
// whose sizes, counts, offsets and object indices hold, and GDI (the platform's binding)
// draws what is left.
#if defined(_WIN32)

#include <vector>

#include "picture/decoders/metafile/player.h"
#include "picture/decoders/metafile/record_check.h"
#include "platform/metafile_gdi.h"

namespace logoconv::metafile {

struct EnhancedMetafile::Impl {
  std::unique_ptr<platform::GdiMetafile> gdi;
};

ScreenCaps Screen() {
  return platform::GdiScreenCaps();
}

const char* PlayerFailure() {
  return nullptr;  // GDI is always there
}

EnhancedMetafile::EnhancedMetafile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnhancedMetafile::~EnhancedMetafile() = default;

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromWindowsMetafile(
    std::span<const uint8_t> bytes, int mapMode, int32_t xExt, int32_t yExt) {
  const std::vector<uint8_t> checked = SoundWindowsMetafile(bytes);
  auto impl = std::make_unique<Impl>();
  impl->gdi = platform::GdiMetafile::FromWindowsMetafile(checked, mapMode, xExt, yExt);
  if (!impl->gdi) return nullptr;
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromBytes(std::span<const uint8_t> bytes) {
  const std::vector<uint8_t> checked = SoundEnhancedMetafile(bytes);
  auto impl = std::make_unique<Impl>();
  impl->gdi = platform::GdiMetafile::FromEnhancedMetafile(checked);
  if (!impl->gdi) return nullptr;
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

MetafileBounds EnhancedMetafile::Bounds() const {
  MetafileBounds b;
  impl_->gdi->Bounds(b.left, b.top, b.right, b.bottom);
  return b;
}

PlayOutcome EnhancedMetafile::Play(uint32_t width, uint32_t height, uint8_t* dib, size_t dibSize,
                                   double budget) const {
  (void)budget;
  return impl_->gdi->Play(width, height, dib, dibSize);
}

double EnhancedMetafile::DrawingWork() const {
  return 0;
}

}  // namespace logoconv::metafile

#endif  // _WIN32
