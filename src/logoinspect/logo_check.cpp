/*
 * Checks a logo file against its own header and decodes its pixels. InspectLogo reads the header,
 * compares the lengths, works out where the pixels end, and then makes one pass over the rest for
 * the checksum and the fill bytes. Faults become text lines through FillMessage, and checking goes
 * on after them where it can. ReadLogoRow depends on the hasPixels flag that InspectLogo sets, so
 * inspection has to come first. CheckPlacement needs the parsed header alone and touches no file.
 */
#include "logoinspect/logo_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/byte_order.h"
#include "base/checked_size.h"

namespace logoconv {

namespace {

// Checksum and fill are read in pieces of this size; a multiple of 4, so that every piece
// starts on a word of the sum.
constexpr size_t kChunkSize = 64 * 1024;

// Two overloads keep the sign of a value. A plain uint32_t would be ambiguous between them, which
// is why callers widen it explicitly.
std::string Num(uint64_t v) {
  return std::to_string(v);
}
std::string Num(int64_t v) {
  return std::to_string(v);
}

// Width and height are stored as 32-bit words but mean signed counts; a word with the top
// bit set is a negative size, not a huge one.
int32_t AsSigned(uint32_t word) {
  // For example, 0xFFFFFFFF becomes -1 and is reported as width -1.
  return static_cast<int32_t>(word);
}

bool ValidFormat(uint32_t format) {
  return IsLogoFormat(format);
}

}  // namespace

// Runs over the pattern once and does not scan inserted values, so a file name that contains "{}"
// cannot swallow the next value. Marks left over when the values run out stay as text, and surplus
// values are ignored.
std::string FillMessage(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string Hex32(uint32_t value) {
  // Eight digits and the terminating zero.
  std::array<char, 9> text{};
  std::snprintf(text.data(), text.size(), "%08X", static_cast<unsigned>(value));
  return text.data();
}

const char* LogoFormatName(uint32_t format) {
  switch (format) {
    case kRgb565:
      return "RGB565";
    case kRgb888:
      return "RGB888";
    case kXrgb8888:
      return "XRGB8888";
    default:
      return "unknown";
  }
}

bool InspectLogo(CxFile& file, LogoInspection& result) {
  namespace m = inspect_msg;
  // Clears what an earlier inspection may have left, so the flags and problems describe this file
  // alone.
  result = LogoInspection{};
  const int64_t size = file.Size();
  if (size < 0) return false;
  result.fileSize = static_cast<uint64_t>(size);
  auto& problems = result.problems;
  if (result.fileSize < kLogoHeaderSize) {
    problems.push_back(FillMessage(m::kShortFile, {Num(result.fileSize)}));
    // A short file was read successfully, so the answer is true; hasHeader stays false and the
    // checksum stays 0.
    return true;
  }

  std::array<uint8_t, kLogoHeaderSize> head{};
  if (!file.Seek(0, SEEK_SET) || !file.ReadExact(head.data(), head.size())) return false;
  result.hasHeader = true;
  // A reference into the result, so the checks below read the same header that the caller
  // receives.
  const LogoHeader& h = result.header = ParseLogoHeader(head.data());

  if (result.fileSize % kLogoBlockSize != 0) {
    problems.push_back(FillMessage(m::kLengthNotBlock, {Num(result.fileSize)}));
  }
  if (result.fileSize != h.fileLength) {
    problems.push_back(
        FillMessage(m::kLengthMismatch, {Num(result.fileSize), Num(uint64_t{h.fileLength})}));
  }
  const bool formatOk = ValidFormat(h.format);
  if (!formatOk) problems.push_back(FillMessage(m::kBadFormat, {Num(uint64_t{h.format})}));
  const bool widthOk = AsSigned(h.width) > 0;
  const bool heightOk = AsSigned(h.height) > 0;
  if (!widthOk) problems.push_back(FillMessage(m::kBadWidth, {Num(int64_t{AsSigned(h.width)})}));
  if (!heightOk) {
    problems.push_back(FillMessage(m::kBadHeight, {Num(int64_t{AsSigned(h.height)})}));
  }

  // Where the zero fill starts; without a known pixel size nothing can be said about it.
  uint64_t fillStart = result.fileSize;
  if (formatOk && widthOk && heightOk) {
    // Each factor is below 2^31, so the product fits 64 bits; the helper keeps it honest.
    const CheckedSize pixels = CheckedSize(h.width).Mul(h.height).Mul(h.format);
    // Stored even when the pixels do not fit, so it may exceed what the file holds; hasPixels
    // tells whether it can be relied on.
    result.pixelBytes = pixels.value();
    const uint64_t held = result.fileSize - kLogoHeaderSize;
    if (!pixels.ok() || pixels.value() > held) {
      problems.push_back(FillMessage(m::kPixelsDoNotFit, {Num(pixels.value()), Num(held)}));
    } else {
      result.hasPixels = true;
      fillStart = kLogoHeaderSize + pixels.value();
    }
    // Checks the header against its own picture size, apart from the comparison with the real file
    // length above. A 10 x 10 RGB888 picture has 300 pixel bytes; with the header that is 332, so
    // 512 is expected.
    const uint64_t expected = LogoFileLength(pixels.value());
    if (expected != h.fileLength) {
      problems.push_back(FillMessage(
          m::kLengthNotRounded, {Num(uint64_t{h.fileLength}), Num(expected), Num(pixels.value())}));
    }
  }

  // One pass over everything after the checksum word: the sum, and the fill bytes.
  std::vector<uint8_t> chunk(kChunkSize);
  uint32_t sum = 0;
  uint64_t offset = 4;
  uint64_t badFill = 0;
  uint64_t firstBadOffset = 0;
  uint8_t firstBadValue = 0;
  // The checksum word is left out of its own sum. The file has at least 32 bytes here, so there is
  // something to read.
  if (!file.Seek(4, SEEK_SET)) return false;
  while (offset < result.fileSize) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(kChunkSize, result.fileSize - offset));
    if (!file.ReadExact(chunk.data(), want)) return false;
    // Unsigned addition wraps at 32 bits, so the partial sums combine in the same way whatever the
    // number of pieces.
    sum += LogoChecksum(chunk.data(), want);
    for (size_t i = 0; i < want; ++i) {
      // Tested on the file offset, because the fill can begin in the middle of a piece.
      if (offset + i >= fillStart && chunk[i] != 0) {
        // The old count is 0 only for the first bad byte, so its place and value are kept while
        // later ones are just counted.
        if (badFill++ == 0) {
          firstBadOffset = offset + i;
          firstBadValue = chunk[i];
        }
      }
    }
    offset += want;
  }
  result.computedChecksum = sum;

  if (badFill != 0) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02X", static_cast<unsigned>(firstBadValue));
    problems.push_back(
        badFill == 1
            ? FillMessage(m::kFillByteNotZero, {Num(firstBadOffset), hex.data()})
            : FillMessage(m::kFillNotZero, {Num(badFill), Num(firstBadOffset), hex.data()}));
  }
  if (h.reserved != 0) problems.push_back(FillMessage(m::kReservedNotZero, {Hex32(h.reserved)}));
  if (h.checksum != sum) {
    problems.push_back(FillMessage(m::kChecksumMismatch, {Hex32(h.checksum), Hex32(sum)}));
  }
  return true;
}

// In the RGB565 case the word 0x8410 splits into 16, 32 and 16, which widen to 132, 130 and 132.
// Repeating the top bits makes 0 stay 0 and the largest value reach 255.
RGBQUAD DecodeLogoPixel(const uint8_t* bytes, uint32_t format) {
  RGBQUAD c;
  c.rgbReserved = 0xFF;
  if (format == kRgb565) {
    const unsigned word = Le16(bytes);
    const unsigned r = word >> 11;
    const unsigned g = (word >> 5) & 0x3F;
    const unsigned b = word & 0x1F;
    c.rgbRed = static_cast<uint8_t>((r << 3) | (r >> 2));
    c.rgbGreen = static_cast<uint8_t>((g << 2) | (g >> 4));
    c.rgbBlue = static_cast<uint8_t>((b << 3) | (b >> 2));
    return c;
  }
  // The bytes lie in the order blue, green, red for both larger formats. The format is not checked
  // here; anything but RGB565 takes this path.
  c.rgbBlue = bytes[0];
  c.rgbGreen = bytes[1];
  c.rgbRed = bytes[2];
  if (format == kXrgb8888) c.rgbReserved = bytes[3];
  return c;
}

// The two vectors belong to the caller and are resized here, so a loop over the rows can reuse
// their memory.
bool ReadLogoRow(CxFile& file, const LogoInspection& logo, uint32_t row, std::vector<uint8_t>& raw,
                 std::vector<RGBQUAD>& out) {
  const LogoHeader& h = logo.header;
  if (!logo.hasPixels || row >= h.height) return false;
  // Both products stay within the pixel bytes, which inspection found inside the file.
  const uint64_t rowBytes = uint64_t{h.width} * h.format;
  raw.resize(static_cast<size_t>(rowBytes));
  out.resize(h.width);
  // Rows follow the header top first and without padding: with 10 RGB888 pixels to a row, row 2
  // starts at 32 + 2 * 30 = 92.
  const auto start = static_cast<int64_t>(kLogoHeaderSize + rowBytes * row);
  if (!file.Seek(start, SEEK_SET) || !file.ReadExact(raw.data(), raw.size())) return false;
  for (uint32_t x = 0; x < h.width; ++x) {
    out[x] = DecodeLogoPixel(raw.data() + uint64_t{x} * h.format, h.format);
  }
  return true;
}

std::vector<std::string> CheckPlacement(const LogoHeader& header, ScreenSize screen) {
  namespace m = inspect_msg;
  std::vector<std::string> problems;
  // Everything is widened to 64 bits first, so that position plus size cannot overflow.
  const int64_t x = header.x;
  const int64_t y = header.y;
  const int64_t w = AsSigned(header.width);
  const int64_t h = AsSigned(header.height);
  // A picture without a size has been reported already; there is nothing to place.
  if (w <= 0 || h <= 0) return problems;
  if (x < 0 || y < 0) problems.push_back(FillMessage(m::kNegativePlacement, {Num(x), Num(y)}));
  // Touching the edge is allowed: x 700 with width 100 fits a screen 800 wide, x 701 does not. A
  // negative coordinate does not rule this out, so both problems can be reported together.
  if (x + w > screen.width || y + h > screen.height) {
    problems.push_back(
        FillMessage(m::kOffScreen, {Num(w), Num(h), Num(x), Num(y), Num(uint64_t{screen.width}),
                                    Num(uint64_t{screen.height})}));
  }
  return problems;
}

}  // namespace logoconv
