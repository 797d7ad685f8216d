// Reading a logo file back: every fault of its layout as one readable line, the pixels
// decoded to 8-bit colours, and where the picture lands on a screen.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "logofile/logo_file.h"
#include "picture/cxfile.h"
#include "picture/rgbquad.h"

namespace logoconv {

// Every text the checks produce; "{}" marks where a value goes, in order.
namespace inspect_msg {
inline constexpr char kShortFile[] = "file is {} bytes long, shorter than the 32-byte header";
inline constexpr char kLengthNotBlock[] = "file length {} is not a multiple of 512";
inline constexpr char kLengthMismatch[] = "file length {} differs from the header's file length {}";
inline constexpr char kBadFormat[] = "format {} is not 2 (RGB565), 3 (RGB888) or 4 (XRGB8888)";
inline constexpr char kBadWidth[] = "width {} is not positive";
inline constexpr char kBadHeight[] = "height {} is not positive";
inline constexpr char kPixelsDoNotFit[] =
    "pixels need {} bytes after the header but the file holds {}";
inline constexpr char kLengthNotRounded[] =
    "header file length {} should be {}, 32 + {} pixel bytes rounded up to 512";
inline constexpr char kFillNotZero[] = "{} fill bytes are not zero, the first at offset {} (0x{})";
inline constexpr char kFillByteNotZero[] = "fill byte at offset {} is 0x{}, not zero";
inline constexpr char kReservedNotZero[] = "reserved word is 0x{}, not 0";
inline constexpr char kChecksumMismatch[] = "checksum stored 0x{} does not match computed 0x{}";
inline constexpr char kOverBudget[] = "file is {} bytes, more than the budget of {} bytes";
inline constexpr char kNegativePlacement[] =
    "picture is placed at a negative coordinate (x {}, y {})";
inline constexpr char kOffScreen[] = "picture of {} x {} at x {}, y {} runs off the {} x {} screen";
inline constexpr char kSizeMismatch[] = "source picture is {} x {} but the logo is {} x {}";
}  // namespace inspect_msg

// Puts the values into the "{}" marks of pattern, left to right.
std::string FillMessage(std::string_view pattern, std::initializer_list<std::string> values);
// Eight upper-case hex digits.
std::string Hex32(uint32_t value);

// The name of a logo format, or "unknown" for anything but 2, 3 and 4.
const char* LogoFormatName(uint32_t format);

struct LogoInspection {
  uint64_t fileSize = 0;
  bool hasHeader = false;  // the file holds the 32 header bytes
  LogoHeader header;
  uint32_t computedChecksum = 0;  // over the whole words of the file after the first
  // Set when format, width and height are valid and every pixel byte is in the file:
  // only then can the picture be decoded.
  bool hasPixels = false;
  uint64_t pixelBytes = 0;
  std::vector<std::string> problems;
};

// Checks the file's layout. Nothing is allocated from a header field: the pixel size is
// worked out in 64 bits and compared with the file's real size, and the file is read in
// fixed chunks. False only when the file cannot be read.
bool InspectLogo(CxFile& file, LogoInspection& result);

// One pixel of a logo raster as 8-bit colour: RGB565 channels are widened by repeating
// their top bits (31 gives 255); rgbReserved is XRGB8888's fourth byte, else 255.
RGBQUAD DecodeLogoPixel(const uint8_t* bytes, uint32_t format);

// Reads raster row `row` (0 = top) of a file whose inspection found its pixels, decoded
// into `out`, one colour per pixel. False on a read failure.
bool ReadLogoRow(CxFile& file, const LogoInspection& logo, uint32_t row, std::vector<uint8_t>& raw,
                 std::vector<RGBQUAD>& out);

// The screen a bootloader draws on.
struct ScreenSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Problems with the picture's place on the screen: a negative x or y, and a picture that
// reaches past the right or bottom edge. Nothing for a picture without a positive size.
std::vector<std::string> CheckPlacement(const LogoHeader& header, ScreenSize screen);

}  // namespace logoconv
