// The kit's own failure texts. Decoders keep theirs beside their code.
#pragma once

namespace logoconv::kit_msg {

inline constexpr char kUnknownFormat[] = "Decode: Unknown or wrong format";
inline constexpr char kZeroSize[] = "CxImage::Create : width and height must be greater than zero";
inline constexpr char kNoMemory[] = "CxImage::Create can't allocate memory";
inline constexpr char kMaxMemory[] = "CXIMAGE_MAX_MEMORY exceeded";

}  // namespace logoconv::kit_msg
