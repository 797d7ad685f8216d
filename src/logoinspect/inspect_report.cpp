/*
 * Renders a finished inspection as labelled text lines or as one JSON object, and a placement as
 * two numbers or JSON. It only formats: the checks, the comparison and the list of problems arrive
 * ready in the report. Both report forms show the optional parts under the same conditions and
 * call the logo sound exactly when the problem list is empty, so a new field or condition belongs
 * in both. Text from outside, such as paths and problems, goes through JsonQuote before it enters
 * the JSON.
 */
#include "logoinspect/inspect_report.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace logoconv {

namespace {

constexpr char kNotWritten[] = "not written";
constexpr char kNotCompared[] = "not compared";

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when there is none.
size_t Utf8Length(std::string_view text) {
  // Reads the first byte unchecked, so text must not be empty; JsonQuote's loop sees to that.
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;  // the range of the second byte, narrowed where the first demands it
  uint8_t high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. They end in
  // the last branch, as stray continuation bytes do.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not well formed, and the bytes read below would
  // lie outside it.
  if (text.size() < length) return 0;
  const auto b1 = static_cast<uint8_t>(text[1]);
  // Only the second byte has a narrowed range: E0 80 80 fails here because 80 is below A0.
  if (b1 < low || b1 > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return length;
}

// Means with four decimals, PSNR with two: enough to tell changes apart, stable to pin.
std::string Mean(double v) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.4f", v);
  return text.data();
}

std::string Psnr(double v) {
  std::array<char, 64> text{};
  // An infinite value would print as a word that is not a JSON number, so both callers test for
  // infinity first.
  std::snprintf(text.data(), text.size(), "%.2f", v);
  return text.data();
}

// Shows a header word as a signed number: 0xFFFFFFFF reads as -1 rather than 4294967295.
std::string Signed(uint32_t word) {
  return std::to_string(static_cast<int32_t>(word));
}

std::string Plural(size_t n) {
  return std::to_string(n) + (n == 1 ? " problem" : " problems");
}

void Line(std::string& out, std::string_view label, std::string_view value) {
  out += label;
  out += ':';
  // Pads so that values line up after ten characters: "file" and its colon get five spaces,
  // "picture" gets two. A label of nine or more characters still gets one.
  out.append(label.size() < 9 ? 9 - label.size() : 1, ' ');
  out += value;
  out += '\n';
}

}  // namespace

// Yields valid JSON for any bytes, since file names need not be UTF-8. A malformed byte becomes
// one replacement character and reading resumes at the very next byte, so the good text after it
// survives.
std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto c = static_cast<uint8_t>(text[0]);
    size_t used = 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      // Room for the six characters of the escape and the terminator.
      std::array<char, 7> esc{};
      std::snprintf(esc.data(), esc.size(), "\\u%04x", static_cast<unsigned>(c));
      out += esc.data();
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((used = Utf8Length(text)) != 0) {
      // The condition has set used to the length of the whole sequence, so it is copied and
      // skipped as one.
      out.append(text.substr(0, used));
    } else {
      out += "\\ufffd";
      // The failed test left used at 0, and without this the loop would never advance.
      used = 1;
    }
    text.remove_prefix(used);
  }
  out += '"';
  return out;
}

std::string FormatReportText(const InspectReport& r) {
  std::string out;
  const LogoInspection& logo = r.logo;
  const LogoHeader& h = logo.header;
  Line(out, "file", r.path + ", " + std::to_string(logo.fileSize) + " bytes");
  // Without a header its fields hold no data from the file, so their lines are left out; the JSON
  // form writes null instead.
  if (logo.hasHeader) {
    Line(out, "picture",
         Signed(h.width) + " x " + Signed(h.height) + ", " + LogoFormatName(h.format) +
             " (format " + std::to_string(h.format) + ")");
    Line(out, "length", std::to_string(h.fileLength) + " bytes in the header");
    Line(out, "position", "x " + std::to_string(h.x) + ", y " + std::to_string(h.y));
    Line(out, "checksum",
         "stored 0x" + Hex32(h.checksum) + ", computed 0x" + Hex32(logo.computedChecksum));
    Line(out, "reserved", "0x" + Hex32(h.reserved));
  }
  if (r.hasScreen) {
    Line(out, "screen", std::to_string(r.screen.width) + " x " + std::to_string(r.screen.height));
  }
  if (r.hasBudget) Line(out, "budget", std::to_string(r.maxBytes) + " bytes");
  if (r.hasDiff) {
    std::string value = r.diffSource + ", " + std::to_string(r.sourceWidth) + " x " +
                        std::to_string(r.sourceHeight);
    // The source's size is shown even when no comparison took place, but the error figures below
    // are not.
    if (!r.compared) value += std::string(", ") + kNotCompared;
    Line(out, "diff", value);
    if (r.compared) {
      const LogoDiff& d = r.diff;
      Line(out, "error",
           "mean R " + Mean(d.meanError[0]) + " G " + Mean(d.meanError[1]) + " B " +
               Mean(d.meanError[2]) + ", max R " + std::to_string(d.maxError[0]) + " G " +
               std::to_string(d.maxError[1]) + " B " + std::to_string(d.maxError[2]));
      Line(out, "psnr", std::isinf(r.diff.psnr) ? "inf (identical)" : Psnr(r.diff.psnr) + " dB");
    }
  }
  if (!r.pngPath.empty())
    Line(out, "png", r.pngWritten ? r.pngPath : r.pngPath + ", " + kNotWritten);
  for (const std::string& problem : r.problems) Line(out, "problem", problem);
  Line(out, "result", r.problems.empty() ? "sound" : Plural(r.problems.size()));
  return out;
}

std::string FormatReportJson(const InspectReport& r) {
  const LogoInspection& logo = r.logo;
  const LogoHeader& h = logo.header;
  // The file and its size always come first, so each later part can begin with its own comma.
  std::string out = "{\"file\":" + JsonQuote(r.path);
  out += ",\"fileSize\":" + std::to_string(logo.fileSize);
  if (logo.hasHeader) {
    out += ",\"header\":{\"checksum\":" + std::to_string(h.checksum);
    out += ",\"width\":" + Signed(h.width);
    out += ",\"height\":" + Signed(h.height);
    out += ",\"format\":" + std::to_string(h.format);
    out += ",\"formatName\":" + JsonQuote(LogoFormatName(h.format));
    out += ",\"fileLength\":" + std::to_string(h.fileLength);
    out += ",\"x\":" + std::to_string(h.x);
    out += ",\"y\":" + std::to_string(h.y);
    out += ",\"reserved\":" + std::to_string(h.reserved);
    // The first brace closes the header object: the computed checksum stands beside it, because it
    // is not a stored field.
    out += "},\"computedChecksum\":" + std::to_string(logo.computedChecksum);
  } else {
    out += ",\"header\":null,\"computedChecksum\":null";
  }
  if (r.hasScreen) {
    out += ",\"screen\":{\"width\":" + std::to_string(r.screen.width) +
           ",\"height\":" + std::to_string(r.screen.height) + "}";
  }
  if (r.hasBudget) out += ",\"maxBytes\":" + std::to_string(r.maxBytes);
  if (r.hasDiff) {
    out += ",\"diff\":{\"source\":" + JsonQuote(r.diffSource);
    out += ",\"width\":" + std::to_string(r.sourceWidth);
    out += ",\"height\":" + std::to_string(r.sourceHeight);
    // The std::string is needed because two string literals cannot be joined with +.
    out += std::string(",\"compared\":") + (r.compared ? "true" : "false");
    if (r.compared) {
      const LogoDiff& d = r.diff;
      out += ",\"meanError\":{\"r\":" + Mean(d.meanError[0]) + ",\"g\":" + Mean(d.meanError[1]) +
             ",\"b\":" + Mean(d.meanError[2]) + "}";
      out += ",\"maxError\":{\"r\":" + std::to_string(d.maxError[0]) +
             ",\"g\":" + std::to_string(d.maxError[1]) + ",\"b\":" + std::to_string(d.maxError[2]) +
             "}";
      // JSON has no infinity: identical pictures give null.
      out += ",\"psnr\":" + (std::isinf(d.psnr) ? std::string("null") : Psnr(d.psnr));
    }
    out += "}";
  }
  if (!r.pngPath.empty()) {
    out += ",\"png\":" + JsonQuote(r.pngPath);
    out += std::string(",\"pngWritten\":") + (r.pngWritten ? "true" : "false");
  }
  out += ",\"problems\":[";
  for (size_t i = 0; i < r.problems.size(); ++i) {
    if (i != 0) out += ',';
    out += JsonQuote(r.problems[i]);
  }
  out += std::string("],\"sound\":") + (r.problems.empty() ? "true" : "false") + "}\n";
  return out;
}

std::string FormatPlacement(uint32_t width, uint32_t height, const Placement& place, bool json) {
  const std::string x = std::to_string(place.x);
  const std::string y = std::to_string(place.y);
  // The plain form is just the two numbers and a newline, as in "12 40", without the picture's
  // size.
  if (!json) return x + " " + y + "\n";
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
         ",\"x\":" + x + ",\"y\":" + y + "}\n";
}

}  // namespace logoconv
