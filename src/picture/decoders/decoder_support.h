// What every decoder unit shares: the one way a decode gives up, the probes' look at a
// file's first bytes, reading that zero-fills what a short file does not supply, row
// reversal and the widening of 2-bit indices to the 4 bits the picture object holds. Byte order
// comes from base/byte_order.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_order.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"

namespace logoconv::decoder {

// Gives the decode up: the picture is emptied and, when text is given, it becomes the
// last-error text (a refusal the format has no text for keeps the text already there).
// Always false, so a decoder can `return Fail(image, msg::kSomething);`.
bool Fail(CxImage& image, const char* text = nullptr);

// Reads up to n bytes from the file's position into buffer and puts the file back where it
// was; the number of bytes read. Probes look at a file this way.
size_t Peek(CxFile& file, uint8_t* buffer, size_t n);
// The same from offset `at` of the file.
size_t PeekAt(CxFile& file, int64_t at, uint8_t* buffer, size_t n);

// Reads n bytes into buffer; on a short read the unread tail is zeroed, so a picture cut
// short stays black where the file ends. True when all n bytes came.
bool ReadZeroFilled(CxFile& file, uint8_t* buffer, size_t n);

// Reverses the order of the stored rows (and of the alpha plane's), so that a picture read
// top row first is held bottom row first as the picture object keeps it.
void FlipRows(CxImage& image);

// Widens 2-bit indices (four a byte, first pixel in the top bits) to 4-bit ones (two a
// byte); dst has room for (width + 1) / 2 bytes and every byte of it is written.
void WidenTwoBitRow(const uint8_t* src, uint8_t* dst, uint32_t width);

}  // namespace logoconv::decoder
