#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace logoconv {

// The text after the last dot of the whole path (directory names included); empty when the
// path holds no dot.
std::string GetFileExtension(std::string_view path);

// The kit's format code for an extension, compared without regard to ASCII case; 0 for an
// unknown or empty extension, which makes the kit recognise the format by content.
uint32_t FormatFromExtension(std::string_view extension);

}  // namespace logoconv
