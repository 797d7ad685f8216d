#pragma once

namespace logoconv {

// Exit statuses of a run; a POSIX shell sees the negative ones as 256 + status.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFrameworkFailed = -2;
inline constexpr int kStatusUsage = -3;
inline constexpr int kStatusPictureError = -4;
inline constexpr int kStatusCannotOpen = -5;
inline constexpr int kStatusCannotWrite = -6;

}  // namespace logoconv
