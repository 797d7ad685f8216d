/*
 * Turns the argument list into options in two passes. The loop reads each argument, checks its
 * value on its own and gathers the file names; only then are the number of files and the
 * combination of options judged, so the order of options on the command line does not matter to
 * those rules. The first error ends parsing, and its message is the only one reported. An empty
 * message means success between the helpers.
 */
#include "logoinspect/inspect_options.h"

#include <limits>
#include <string_view>

namespace logoconv {

namespace {

namespace msg {
constexpr char kNoFile[] = "no logo file given (see --help)";
constexpr char kNoPicture[] = "no picture given (see --help)";
constexpr char kTwoFiles[] = "only one logo file at a time, got '{}' and '{}'";
constexpr char kTwoPictures[] = "only one picture at a time, got '{}' and '{}'";
constexpr char kUnknownOption[] = "unknown option '{}' (see --help)";
constexpr char kNeedsValue[] = "option {} needs a value";
constexpr char kTwice[] = "option {} given twice";
constexpr char kBadSize[] = "{} wants WIDTHxHEIGHT, each 1 to 65535, not '{}'";
constexpr char kBadMaxBytes[] = "--max-bytes wants a number of bytes, not '{}'";
constexpr char kBadAnchor[] = "--anchor wants {}, not '{}'";
constexpr char kBadMargin[] = "--margin wants a number of pixels from 0 to 65535, not '{}'";
constexpr char kBadScale[] = "--scale wants a number from 1 to 255, not '{}'";
constexpr char kAlphaWithoutPng[] = "--alpha only applies with --png";
constexpr char kTogether[] = "{} and {} cannot be used together";
constexpr char kOnlyWithPlace[] = "{} only applies with --place";
constexpr char kOnlyWithDiffPng[] = "{} only applies with --diff and --png";
constexpr char kMarginAtCenter[] =
    "--margin keeps the picture from the anchored edges, and --anchor center has none";
}  // namespace msg

// Decimal digits only, no sign, no overflow.
bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap: 1844674407370955161 may still take the
    // digit 5, which gives the largest 64-bit number, but not 6.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Writes value only on success. The cast loses nothing as long as high fits 32 bits, which the
// limits used here do.
bool ParseBounded(std::string_view text, uint64_t low, uint64_t high, uint32_t& value) {
  uint64_t v = 0;
  if (!ParseNumber(text, v) || v < low || v > high) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseSize(std::string_view text, ScreenSize& size) {
  // Splits at the first x: "1920x1080" gives 1920 and 1080, while "1x2x3" fails because "2x3" is
  // not a number. A missing side fails as an empty number. The width may already be stored when
  // the height is refused.
  const size_t cut = text.find_first_of("xX");
  if (cut == std::string_view::npos) return false;
  return ParseBounded(text.substr(0, cut), 1, kMaxScreenSide, size.width) &&
         ParseBounded(text.substr(cut + 1), 1, kMaxScreenSide, size.height);
}

// A name listed here or in IsFlag also needs its branch in TakeOption, whose last branch takes
// whatever is left as --scale.
bool TakesValue(const std::string& name) {
  for (const char* option : {"--png", "--screen", "--max-bytes", "--diff", "--scale", "--place",
                             "--anchor", "--margin"}) {
    if (name == option) return true;
  }
  return false;
}

bool IsFlag(const std::string& name) {
  for (const char* option :
       {"--json", "--alpha", "--help", "-h", "--version", "--raw-diff", "--side-by-side"}) {
    if (name == option) return true;
  }
  return false;
}

// Takes one option and its value into options; "" when it was good, else the reason.
std::string TakeOption(const std::string& name, const std::string& value, InspectOptions& o,
                       bool& seenPng, bool& seenDiff, bool& seenScale) {
  // A repeat is noted and reported only at the end, so a bad value is named first: "--scale 5
  // --scale 0" complains about the 0. Help and version skip this and may be repeated.
  bool twice = false;
  auto set = [&twice](bool& seen) {
    twice = seen;
    seen = true;
  };
  if (name == "--help" || name == "-h") {
    o.help = true;
  } else if (name == "--version") {
    o.version = true;
  } else if (name == "--json") {
    set(o.json);
  } else if (name == "--alpha") {
    set(o.alpha);
  } else if (name == "--raw-diff") {
    set(o.rawDiff);
  } else if (name == "--side-by-side") {
    set(o.sideBySide);
  } else if (name == "--png") {
    set(seenPng);
    o.pngPath = value;
  } else if (name == "--diff") {
    set(seenDiff);
    o.diffPath = value;
  } else if (name == "--screen" || name == "--place") {
    // Both options share the size syntax and differ only in the fields they fill.
    const bool place = name == "--place";
    set(place ? o.hasPlace : o.hasScreen);
    if (!ParseSize(value, place ? o.place : o.screen))
      return FillMessage(msg::kBadSize, {name, value});
  } else if (name == "--max-bytes") {
    set(o.hasMaxBytes);
    if (!ParseNumber(value, o.maxBytes)) return FillMessage(msg::kBadMaxBytes, {value});
  } else if (name == "--anchor") {
    set(o.hasAnchor);
    if (!ParseAnchor(value, o.anchor)) return FillMessage(msg::kBadAnchor, {kAnchorNames, value});
  } else if (name == "--margin") {
    set(o.hasMargin);
    if (!ParseBounded(value, 0, kMaxMargin, o.margin)) return FillMessage(msg::kBadMargin, {value});
  } else {  // --scale
    set(seenScale);
    // Refusing 0 keeps it free to mean that no scale was given.
    if (!ParseBounded(value, 1, kMaxHeatScale, o.scale))
      return FillMessage(msg::kBadScale, {value});
  }
  return twice ? FillMessage(msg::kTwice, {name}) : "";
}

// Which options go together, once all are read; "" when they do.
std::string CheckCombination(const InspectOptions& o, bool seenScale) {
  // Placement is settled entirely in this block, so the rules after it deal with logo files only.
  if (o.hasPlace) {
    // Placement reads a picture, not a logo file: the logo's options have nothing to act on.
    const std::pair<bool, const char*> logoOptions[] = {
        {!o.pngPath.empty(), "--png"},    {o.alpha, "--alpha"},
        {o.hasScreen, "--screen"},        {o.hasMaxBytes, "--max-bytes"},
        {!o.diffPath.empty(), "--diff"},  {o.rawDiff, "--raw-diff"},
        {o.sideBySide, "--side-by-side"}, {seenScale, "--scale"},
    };
    for (const auto& [given, name] : logoOptions) {
      if (given) return FillMessage(msg::kTogether, {"--place", name});
    }
    // Center is also the default anchor, so "--margin 5" without --anchor is refused too, while a
    // margin of 0 passes.
    if (o.hasMargin && o.margin != 0 && o.anchor == Anchor::kCenter) return msg::kMarginAtCenter;
    return "";
  }
  if (o.hasAnchor) return FillMessage(msg::kOnlyWithPlace, {"--anchor"});
  if (o.hasMargin) return FillMessage(msg::kOnlyWithPlace, {"--margin"});
  if (o.alpha && o.pngPath.empty()) return msg::kAlphaWithoutPng;
  if (o.hasScreen && !o.diffPath.empty())
    return FillMessage(msg::kTogether, {"--screen", "--diff"});
  const std::pair<bool, const char*> diffPictureOptions[] = {
      {o.sideBySide, "--side-by-side"}, {o.rawDiff, "--raw-diff"}, {seenScale, "--scale"}};
  for (const auto& [given, name] : diffPictureOptions) {
    // These options shape the difference picture, which needs both a source to compare with and a
    // file to go to.
    if (given && (o.diffPath.empty() || o.pngPath.empty())) {
      return FillMessage(msg::kOnlyWithDiffPng, {name});
    }
  }
  // The raw difference has no scale and no panels.
  if (o.rawDiff && o.sideBySide)
    return FillMessage(msg::kTogether, {"--side-by-side", "--raw-diff"});
  if (o.rawDiff && seenScale) return FillMessage(msg::kTogether, {"--raw-diff", "--scale"});
  return "";
}

}  // namespace

bool ParseInspectArgs(const std::vector<std::string>& args, InspectOptions& options,
                      std::string& error) {
  // Clears whatever an earlier call left. After a failure the options hold what was read up to the
  // error.
  options = InspectOptions{};
  bool seenPng = false;
  bool seenDiff = false;
  bool seenScale = false;
  bool optionsEnded = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as files, and so does everything after "--", even
    // "--json".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Options with a value take it from "--name=value" or from the next argument.
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits, so "--png=a=b.png" names the file a=b.png. Short options are not
    // split: "-h=1" stays whole and is unknown.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const bool wantsValue = TakesValue(name);
    // A flag with a value attached, such as "--json=1", is refused as unknown.
    if (!wantsValue && !(IsFlag(name) && !hasValue)) {
      error = FillMessage(msg::kUnknownOption, {arg});
      return false;
    }
    if (wantsValue && !hasValue) {
      if (i + 1 == args.size()) {
        error = FillMessage(msg::kNeedsValue, {name});
        return false;
      }
      // The next argument is taken whatever it looks like: "--png --json" writes to a file named
      // --json.
      value = args[++i];
    }
    // An empty path would pass for an option not given in CheckCombination, which tests the paths
    // for emptiness.
    if (wantsValue && value.empty()) {
      error = FillMessage(msg::kNeedsValue, {name});
      return false;
    }
    error = TakeOption(name, value, options, seenPng, seenDiff, seenScale);
    if (!error.empty()) return false;
  }
  // Help and version need no file and skip the combination rules, but the loop has already refused
  // any malformed option, even one after them.
  if (options.help || options.version) return true;
  if (files.empty()) {
    error = options.hasPlace ? msg::kNoPicture : msg::kNoFile;
    return false;
  }
  if (files.size() > 1) {
    error =
        FillMessage(options.hasPlace ? msg::kTwoPictures : msg::kTwoFiles, {files[0], files[1]});
    return false;
  }
  options.logoPath = files[0];
  error = CheckCombination(options, seenScale);
  return error.empty();
}

}  // namespace logoconv
