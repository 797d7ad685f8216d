// What one look at a logo file found, as readable lines or as one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logoinspect/logo_check.h"
#include "logoinspect/logo_picture.h"
#include "logoinspect/placement.h"

namespace logoconv {

struct InspectReport {
  std::string path;
  LogoInspection logo;
  bool hasScreen = false;
  ScreenSize screen;
  bool hasBudget = false;
  uint64_t maxBytes = 0;
  bool hasDiff = false;
  std::string diffSource;
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  bool compared = false;  // the diff below holds a comparison
  LogoDiff diff;
  std::string pngPath;  // empty when no PNG was asked for
  bool pngWritten = false;
  // Everything found wrong, the file's own faults first; empty means sound.
  std::vector<std::string> problems;
};

// A JSON string literal, quotes included: control characters and the two that JSON
// reserves are escaped, and bytes that are not UTF-8 become U+FFFD, so the result is
// valid whatever a file name holds.
std::string JsonQuote(std::string_view text);

std::string FormatReportText(const InspectReport& report);
// One line, ended by a line end.
std::string FormatReportJson(const InspectReport& report);

// What --place prints, one line: "x y" for a command line, or with json the object
// {"width":W,"height":H,"x":X,"y":Y}.
std::string FormatPlacement(uint32_t width, uint32_t height, const Placement& place, bool json);

}  // namespace logoconv
