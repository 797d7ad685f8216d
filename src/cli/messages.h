// The front end's messages, each printed as one line.
#pragma once

namespace logoconv::cli_msg {

inline constexpr char kFrameworkFailed[] = "Fatal Error: MFC initialization failed";
inline constexpr char kFileNotFound[] = "file not found: ";  // followed by the resolved path
inline constexpr char kAddPictureError[] = "add picture error!";
inline constexpr char kCannotOpen[] = "cannot open dstfile!";
inline constexpr char kCannotWrite[] = "cannot write dstfile!";

// The usage text; line 2 is kUsageLine2Head, the program name, kUsageLine2Tail.
inline constexpr char kUsageLine1[] = "generate bootlogo pic";
inline constexpr char kUsageLine2Head[] = "   usage: ";
inline constexpr char kUsageLine2Tail[] = " [format] [-minsize] x y srcFile dstFile";
inline constexpr char kUsageLine3[] =
    "   format : bin file RGB format, support: -rgb565, -rgb888, -xrgb8888, default is "
    "-xrgb8888 ";
inline constexpr char kUsageLine4[] =
    "   -minsize : pic res has lower quarlity ,but take up less space,be available only in "
    "rgb565 format";
inline constexpr char kUsageLine5[] = "   x y:   x, y coordinate of picture in screen";
inline constexpr char kUsageLine6[] = "   srcFile: source picture file path";
inline constexpr char kUsageLine7[] = "   dstFile: destination bin file path";

}  // namespace logoconv::cli_msg
