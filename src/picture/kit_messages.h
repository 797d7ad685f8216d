// The kit's own failure texts: those of the picture object and of the loader. Each decoder
// unit keeps its own texts in a `namespace msg` of its own; these live one level apart, in
// kit::msg, so that a unit's msg never hides them.
#pragma once

namespace logoconv::kit::msg {

inline constexpr char kUnknownFormat[] = "Decode: Unknown or wrong format";
inline constexpr char kZeroSize[] = "CxImage::Create : width and height must be greater than zero";
inline constexpr char kNoMemory[] = "CxImage::Create can't allocate memory";
inline constexpr char kMaxMemory[] = "CXIMAGE_MAX_MEMORY exceeded";

}  // namespace logoconv::kit::msg
