// The GDI binding for metafiles. The screen's resolution and depth come from its device
// context, a Windows Metafile becomes an enhanced one through SetWinMetaFileBits with the
// picture extents, and the enhanced metafile is played into a bitmap compatible with the
// screen, filled with the window colour first, then read back with GetDIBits. Every GDI
// object made here is released before the call returns.
#if defined(_WIN32)

#include "platform/metafile_gdi.h"

#include <windows.h>

#include <climits>
#include <utility>

namespace logoconv::platform {

// Pairs the metafile with a copy of its header, so its bounds can be read later without asking GDI
// again. The destructor deletes the metafile, so an early return that drops a Handle leaks
// nothing.
struct GdiMetafile::Handle {
  HENHMETAFILE handle = nullptr;
  ENHMETAHEADER header{};

  ~Handle() {
    if (handle != nullptr) DeleteEnhMetaFile(handle);
  }
};

// Without a screen context the resolution and depth keep their defaults of 96 and 24; the window
// colour needs no context and is read either way.
ScreenCaps GdiScreenCaps() {
  ScreenCaps caps;
  HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    caps.dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    caps.dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    caps.bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
  }
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  // A COLORREF keeps red in its lowest byte, so the channels are swapped round: 0x00112233 has red
  // 0x33 and becomes 0x332211.
  caps.windowColour =
      (uint32_t{GetRValue(window)} << 16) | (uint32_t{GetGValue(window)} << 8) | GetBValue(window);
  return caps;
}

GdiMetafile::GdiMetafile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defined here because the unique_ptr can delete a Handle only where that type is complete; the
// header merely declares it.
GdiMetafile::~GdiMetafile() = default;

namespace {

// Owns the handle from the moment it is stored: if the header cannot be read, impl deletes the
// metafile on the way out. Null passes through, so callers hand over GDI's result unchecked.
std::unique_ptr<GdiMetafile::Handle> Adopt(HENHMETAFILE handle) {
  if (handle == nullptr) return nullptr;
  auto impl = std::make_unique<GdiMetafile::Handle>();
  impl->handle = handle;
  if (GetEnhMetaFileHeader(handle, sizeof impl->header, &impl->header) == 0) return nullptr;
  return impl;
}

}  // namespace

std::unique_ptr<GdiMetafile> GdiMetafile::FromWindowsMetafile(std::span<const uint8_t> bytes,
                                                              int mapMode, int32_t xExt,
                                                              int32_t yExt) {
  // GDI takes the length as a UINT, and the cast below would cut a larger one.
  if (bytes.empty() || bytes.size() > UINT_MAX) return nullptr;
  METAFILEPICT picture{};
  picture.mm = mapMode;
  picture.xExt = xExt;
  picture.yExt = yExt;
  picture.hMF = nullptr;
  HDC screen = GetDC(nullptr);
  HENHMETAFILE handle =
      SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), screen, &picture);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  std::unique_ptr<Handle> impl = Adopt(handle);
  if (!impl) return nullptr;
  return std::unique_ptr<GdiMetafile>(new GdiMetafile(std::move(impl)));
}

std::unique_ptr<GdiMetafile> GdiMetafile::FromEnhancedMetafile(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > UINT_MAX) return nullptr;
  std::unique_ptr<Handle> impl =
      Adopt(SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data()));
  if (!impl) return nullptr;
  return std::unique_ptr<GdiMetafile>(new GdiMetafile(std::move(impl)));
}

void GdiMetafile::Bounds(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
  const RECTL& b = handle_->header.rclBounds;
  left = b.left;
  top = b.top;
  right = b.right;
  bottom = b.bottom;
}

PlayOutcome GdiMetafile::Play(uint32_t width, uint32_t height, uint8_t* dib, size_t dibSize) const {
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16, so two such
  // rows need a dib of at least 40 + 32 = 72 bytes.
  const size_t stride = (size_t{width} * 3 + 3) / 4 * 4;
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX ||
      dibSize < sizeof(BITMAPINFOHEADER) + stride * height) {
    return PlayOutcome::kFailed;
  }
  PlayOutcome outcome = PlayOutcome::kFailed;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen and not from memory, since a new memory context holds a monochrome bitmap
  // and would yield another.
  HBITMAP bitmap =
      CreateCompatibleBitmap(screen, static_cast<int>(width), static_cast<int>(height));
  HPALETTE palette = nullptr;
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    SetBkColor(memory, GetSysColor(COLOR_WINDOW));
    // An empty string with ETO_OPAQUE paints the whole rectangle in the background colour, with no
    // brush to create and free.
    ExtTextOutA(memory, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);

    bool paletteOk = true;
    HPALETTE oldPalette = nullptr;
    // With no buffer the call only counts the entries; zero means the metafile has no palette and
    // is played without one.
    const UINT entries = GetEnhMetaFilePaletteEntries(handle_->handle, 0, nullptr);
    if (entries != 0 && entries != GDI_ERROR) {
      const SIZE_T bytes = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * entries;
      // GPTR memory is fixed, so the handle is itself the pointer cast below.
      HGLOBAL block = GlobalAlloc(GPTR, bytes);
      if (block == nullptr) {
        paletteOk = false;
      } else {
        auto* logPalette = static_cast<LOGPALETTE*>(static_cast<void*>(block));
        logPalette->palVersion = 0x300;
        // The count field is 16 bits wide; without the limit 65536 entries would wrap to 0.
        logPalette->palNumEntries = static_cast<WORD>(entries > 0xFFFF ? 0xFFFF : entries);
        GetEnhMetaFilePaletteEntries(handle_->handle, logPalette->palNumEntries,
                                     logPalette->palPalEntry);
        palette = CreatePalette(logPalette);
        GlobalFree(block);
        if (palette != nullptr) {
          oldPalette = SelectPalette(memory, palette, FALSE);
          RealizePalette(memory);
        }
      }
    }
    if (paletteOk) {
      PlayEnhMetaFile(memory, handle_->handle, &rect);
      if (oldPalette != nullptr) SelectPalette(memory, oldPalette, FALSE);
      // GetDIBits requires that the bitmap is not selected into a context, so it is swapped out
      // before the read. The caller must already have filled in the header at the start of dib,
      // which GetDIBits reads for the size and format.
      SelectObject(memory, oldBitmap);
      // The picture's storage: its header describes the rows wanted, 24 bits bottom first.
      const int rows = GetDIBits(memory, bitmap, 0, height, dib + sizeof(BITMAPINFOHEADER),
                                 reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS);
      outcome = rows != 0 ? PlayOutcome::kDrawn : PlayOutcome::kFailed;
    } else {
      SelectObject(memory, oldBitmap);
      outcome = PlayOutcome::kNoPaletteMemory;
    }
  }
  // The palette and bitmap were deselected above, as GDI objects must be before they are deleted.
  if (palette != nullptr) DeleteObject(palette);
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return outcome;
}

}  // namespace logoconv::platform

#endif  // _WIN32
