#include "logoinspect/inspect_run.h"

#include <filesystem>
#include <limits>
#include <string_view>

#include "logoconv_version.h"
#include "logoinspect/inspect_report.h"
#include "logoinspect/logo_picture.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "platform/console.h"

namespace logoconv {

namespace {

namespace msg {
constexpr char kPrefix[] = "logoinspect: ";
constexpr char kNoFile[] = "no logo file given (see --help)";
constexpr char kTwoFiles[] = "only one logo file at a time, got '{}' and '{}'";
constexpr char kUnknownOption[] = "unknown option '{}' (see --help)";
constexpr char kNeedsValue[] = "option {} needs a value";
constexpr char kTwice[] = "option {} given twice";
constexpr char kBadScreen[] = "--screen wants WIDTHxHEIGHT, each 1 to 65535, not '{}'";
constexpr char kBadMaxBytes[] = "--max-bytes wants a number of bytes, not '{}'";
constexpr char kAlphaWithoutPng[] = "--alpha only applies with --png";
constexpr char kScreenWithDiff[] = "--screen and --diff cannot be used together";
constexpr char kCannotRead[] = "cannot read '{}'";
constexpr char kCannotReadPicture[] = "cannot read picture '{}'";
constexpr char kCannotReadPictureBecause[] = "cannot read picture '{}': {}";
constexpr char kCannotWrite[] = "cannot write '{}'";
constexpr char kCannotWriteBecause[] = "cannot write '{}': {}";
constexpr char kWouldOverwrite[] = "--png '{}' would overwrite an input file";
}  // namespace msg

constexpr char kHelp[] =
    "Checks a boot-logo file and shows the picture it holds.\n"
    "  --json           print the report as one JSON object\n"
    "  --png OUT.png    write the picture as a PNG (with --diff: the difference picture)\n"
    "  --alpha          with --png: XRGB8888's fourth byte becomes the PNG's alpha\n"
    "  --screen WxH     check the picture's place on a W x H screen; with --png, draw it there\n"
    "  --max-bytes N    report a file larger than N bytes\n"
    "  --diff SOURCE    compare the pixels with the picture the logo was made from\n"
    "  --version        print the version and stop\n"
    "Exit status: 0 sound, 1 problems found, 2 usage error or a file that cannot be read or "
    "written.\n";

// Decimal digits only, no sign, no overflow.
bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseScreen(std::string_view text, ScreenSize& screen) {
  const size_t cut = text.find_first_of("xX");
  if (cut == std::string_view::npos) return false;
  uint64_t w = 0;
  uint64_t h = 0;
  if (!ParseNumber(text.substr(0, cut), w) || !ParseNumber(text.substr(cut + 1), h)) return false;
  if (w < 1 || w > kMaxScreenSide || h < 1 || h > kMaxScreenSide) return false;
  screen.width = static_cast<uint32_t>(w);
  screen.height = static_cast<uint32_t>(h);
  return true;
}

}  // namespace

bool ParseInspectArgs(const std::vector<std::string>& args, InspectOptions& options,
                      std::string& error) {
  options = InspectOptions{};
  bool seenPng = false;
  bool seenDiff = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (!options.logoPath.empty()) {
        error = FillMessage(msg::kTwoFiles, {options.logoPath, arg});
        return false;
      }
      options.logoPath = arg;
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
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const bool wantsValue =
        name == "--png" || name == "--screen" || name == "--max-bytes" || name == "--diff";
    const bool isFlag = name == "--json" || name == "--alpha" || name == "--help" || name == "-h" ||
                        name == "--version";
    if (!wantsValue && !(isFlag && !hasValue)) {
      error = FillMessage(msg::kUnknownOption, {arg});
      return false;
    }
    if (wantsValue && !hasValue) {
      if (i + 1 == args.size()) {
        error = FillMessage(msg::kNeedsValue, {name});
        return false;
      }
      value = args[++i];
    }
    if (wantsValue && value.empty()) {
      error = FillMessage(msg::kNeedsValue, {name});
      return false;
    }
    bool twice = false;
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--json") {
      twice = options.json;
      options.json = true;
    } else if (name == "--alpha") {
      twice = options.alpha;
      options.alpha = true;
    } else if (name == "--png") {
      twice = seenPng;
      seenPng = true;
      options.pngPath = value;
    } else if (name == "--diff") {
      twice = seenDiff;
      seenDiff = true;
      options.diffPath = value;
    } else if (name == "--screen") {
      twice = options.hasScreen;
      options.hasScreen = true;
      if (!ParseScreen(value, options.screen)) {
        error = FillMessage(msg::kBadScreen, {value});
        return false;
      }
    } else {  // --max-bytes
      twice = options.hasMaxBytes;
      options.hasMaxBytes = true;
      if (!ParseNumber(value, options.maxBytes)) {
        error = FillMessage(msg::kBadMaxBytes, {value});
        return false;
      }
    }
    if (twice) {
      error = FillMessage(msg::kTwice, {name});
      return false;
    }
  }
  if (options.help || options.version) return true;
  if (options.logoPath.empty()) {
    error = msg::kNoFile;
    return false;
  }
  if (options.alpha && options.pngPath.empty()) {
    error = msg::kAlphaWithoutPng;
    return false;
  }
  if (options.hasScreen && !options.diffPath.empty()) {
    error = msg::kScreenWithDiff;
    return false;
  }
  return true;
}

int RunLogoInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kInspectUsage << '\n';
    return kInspectFailed;
  }
  InspectOptions options;
  std::string error;
  if (!ParseInspectArgs(args, options, error)) {
    err << msg::kPrefix << error << '\n';
    return kInspectFailed;
  }
  if (options.help) {
    out << kInspectUsage << '\n' << kHelp;
    return kInspectSound;
  }
  if (options.version) {
    out << "logoinspect " << kLogoconvVersion << '\n';
    return kInspectSound;
  }

  // A slip of the keyboard must not replace the logo (or the source) with its own preview.
  if (!options.pngPath.empty()) {
    for (const std::string& input : {options.logoPath, options.diffPath}) {
      std::error_code ec;
      if (!input.empty() && std::filesystem::equivalent(options.pngPath, input, ec)) {
        err << msg::kPrefix << FillMessage(msg::kWouldOverwrite, {options.pngPath}) << '\n';
        return kInspectFailed;
      }
    }
  }

  InspectReport report;
  report.path = options.logoPath;
  CxIOFile file;
  if (!file.Open(options.logoPath.c_str()) || !InspectLogo(file, report.logo)) {
    err << msg::kPrefix << FillMessage(msg::kCannotRead, {options.logoPath}) << '\n';
    return kInspectFailed;
  }
  const LogoInspection& logo = report.logo;
  report.problems = logo.problems;

  if (options.hasMaxBytes) {
    report.hasBudget = true;
    report.maxBytes = options.maxBytes;
    if (logo.fileSize > options.maxBytes) {
      report.problems.push_back(
          FillMessage(inspect_msg::kOverBudget,
                      {std::to_string(logo.fileSize), std::to_string(options.maxBytes)}));
    }
  }
  if (options.hasScreen) {
    report.hasScreen = true;
    report.screen = options.screen;
    if (logo.hasHeader) {
      for (std::string& problem : CheckPlacement(logo.header, options.screen)) {
        report.problems.push_back(std::move(problem));
      }
    }
  }

  PictureResult pictureResult = PictureResult::kOk;
  std::string writeFailure;
  report.pngPath = options.pngPath;
  if (!options.diffPath.empty()) {
    CxImage source;
    // The libraries' warnings on a damaged source would be lines of their own on standard
    // error; they are kept, and the last one explains a failure.
    platform::StandardErrorCapture libraryLines;
    const bool loaded = source.Load(options.diffPath.c_str(), CXIMAGE_FORMAT_UNKNOWN);
    const std::string libraryText = platform::LastLine(libraryLines.Release());
    if (!loaded) {
      err << msg::kPrefix
          << (libraryText.empty()
                  ? FillMessage(msg::kCannotReadPicture, {options.diffPath})
                  : FillMessage(msg::kCannotReadPictureBecause, {options.diffPath, libraryText}))
          << '\n';
      return kInspectFailed;
    }
    report.hasDiff = true;
    report.diffSource = options.diffPath;
    report.sourceWidth = source.GetWidth();
    report.sourceHeight = source.GetHeight();
    if (logo.hasPixels) {
      if (source.GetWidth() != logo.header.width || source.GetHeight() != logo.header.height) {
        report.problems.push_back(
            FillMessage(inspect_msg::kSizeMismatch,
                        {std::to_string(source.GetWidth()), std::to_string(source.GetHeight()),
                         std::to_string(logo.header.width), std::to_string(logo.header.height)}));
      } else {
        pictureResult = DiffLogo(file, logo, source, options.pngPath, report.diff, &writeFailure);
        report.compared = pictureResult == PictureResult::kOk;
        report.pngWritten = report.compared && !options.pngPath.empty();
      }
    }
  } else if (!options.pngPath.empty() && logo.hasPixels) {
    pictureResult =
        WriteLogoPng(file, logo, options.alpha, options.hasScreen ? &options.screen : nullptr,
                     options.pngPath, &writeFailure);
    report.pngWritten = pictureResult == PictureResult::kOk;
  }

  out << (options.json ? FormatReportJson(report) : FormatReportText(report));
  out.flush();
  if (pictureResult == PictureResult::kReadFailed) {
    err << msg::kPrefix << FillMessage(msg::kCannotRead, {options.logoPath}) << '\n';
    return kInspectFailed;
  }
  if (pictureResult == PictureResult::kWriteFailed) {
    err << msg::kPrefix
        << (writeFailure.empty()
                ? FillMessage(msg::kCannotWrite, {options.pngPath})
                : FillMessage(msg::kCannotWriteBecause, {options.pngPath, writeFailure}))
        << '\n';
    return kInspectFailed;
  }
  return report.problems.empty() ? kInspectSound : kInspectProblems;
}

}  // namespace logoconv
