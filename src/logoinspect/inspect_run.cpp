/*
 * Turns an argument list into an exit status. RunLogoInspect parses the options, answers the help
 * and version requests, and hands a placement request to RunPlace. Otherwise it opens the logo,
 * lets InspectLogo check the layout, and gathers the results in one InspectReport: size budget,
 * screen position, comparison with a source picture, PNG output. The logo file stays open
 * throughout, because the comparison and the PNG writers read pixel rows from it again. The report
 * is printed before a late read or write failure is turned into a status, so the findings still
 * reach the user.
 */
#include "logoinspect/inspect_run.h"

#include <filesystem>
#include <string_view>

#include "logoconv_version.h"
#include "logoinspect/inspect_report.h"
#include "logoinspect/logo_picture.h"
#include "logoinspect/placement.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "platform/console.h"

namespace logoconv {

namespace {

namespace msg {
// Starts the failure lines on the error stream; the usage text is printed without it.
constexpr char kPrefix[] = "logoinspect: ";
constexpr char kCannotRead[] = "cannot read '{}'";
constexpr char kCannotReadPicture[] = "cannot read picture '{}'";
// The variants ending in Because take a second value, the reason, and are chosen when a reason
// text is at hand.
constexpr char kCannotReadPictureBecause[] = "cannot read picture '{}': {}";
constexpr char kCannotWrite[] = "cannot write '{}'";
constexpr char kCannotWriteBecause[] = "cannot write '{}': {}";
constexpr char kWouldOverwrite[] = "--png '{}' would overwrite an input file";
}  // namespace msg

// Printed right after the usage line. It ends with its own line end, so the caller adds none.
constexpr char kHelp[] =
    "Checks a boot-logo file and shows the picture it holds; places a picture on a screen.\n"
    "  --json           print the report (or the placement) as one JSON object\n"
    "  --png OUT.png    write the picture as a PNG (with --diff: the heat map)\n"
    "  --alpha          with --png: XRGB8888's fourth byte becomes the PNG's alpha\n"
    "  --screen WxH     check the picture's place on a W x H screen; with --png, draw it there\n"
    "  --max-bytes N    report a file larger than N bytes\n"
    "  --diff SOURCE    compare the pixels with the picture the logo was made from; with --png,\n"
    "                   a heat map of the largest channel error, black for 0 to pale yellow\n"
    "                   for the largest, with a legend strip that shows both numbers\n"
    "  --side-by-side   with --diff and --png: source | logo as the bootloader shows it | heat "
    "map\n"
    "  --scale N        with --diff and --png: the top of the heat map's scale, 1 to 255,\n"
    "                   instead of the largest error\n"
    "  --raw-diff       with --diff and --png: the plain absolute difference per channel\n"
    "  --place WxH      print the x y that places PICTURE (any picture logoconv reads) on a\n"
    "                   W x H screen, for logoconv's command line; centred pictures round\n"
    "                   towards the top-left\n"
    "  --anchor A       with --place: center (the default), top, bottom, left, right,\n"
    "                   top-left, top-right, bottom-left or bottom-right\n"
    "  --margin N       with --place: keep N pixels from the anchored edges (not with center)\n"
    "  --version        print the version and stop\n"
    "Exit status: 0 sound (placed), 1 problems found (the picture does not fit), 2 usage error\n"
    "or a file that cannot be read or written.\n";

// Reads a picture with the loader logoconv uses, recognition by content. The libraries'
// warnings on a damaged picture would be lines of their own on standard error; they are
// kept, and the last one explains a failure.
bool LoadPicture(const std::string& path, CxImage& picture, std::string& failure) {
  // Must exist before Load runs, or the libraries' lines would already have gone out.
  platform::StandardErrorCapture libraryLines;
  const bool loaded = picture.Load(path.c_str(), CXIMAGE_FORMAT_UNKNOWN);
  // Released on success too, where the text is simply dropped.
  const std::string libraryText = platform::LastLine(libraryLines.Release());
  if (loaded) return true;
  failure = libraryText.empty() ? FillMessage(msg::kCannotReadPicture, {path})
                                : FillMessage(msg::kCannotReadPictureBecause, {path, libraryText});
  return false;
}

// --place: the picture's x and y on the screen, or why it does not fit.
int RunPlace(const InspectOptions& options, std::ostream& out, std::ostream& err) {
  // Loads the picture for its size alone: no pixel is looked at. A picture that cannot be loaded
  // ends with 2, one that does not fit with 1.
  CxImage picture;
  std::string failure;
  if (!LoadPicture(options.logoPath, picture, failure)) {
    err << msg::kPrefix << failure << '\n';
    return kInspectFailed;
  }
  const Placement place = PlacePicture(picture.GetWidth(), picture.GetHeight(), options.place,
                                       options.anchor, options.margin);
  if (!place.fits) {
    err << msg::kPrefix << place.problem << '\n';
    return kInspectProblems;
  }
  out << FormatPlacement(picture.GetWidth(), picture.GetHeight(), place, options.json);
  out.flush();
  return kInspectSound;
}

// The raw difference wins when both flags are set; the heat map is what remains when neither is.
DiffPicture DiffPictureOf(const InspectOptions& options) {
  if (options.rawDiff) return DiffPicture::kRaw;
  return options.sideBySide ? DiffPicture::kSideBySide : DiffPicture::kHeatMap;
}

}  // namespace

// The order of the early exits matters: help comes before version, and both before placing, so
// none of the later file work happens for them.
int RunLogoInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The usage goes to err with status 2 here, while a request for help prints it to out with
  // status 0.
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
  if (options.hasPlace) return RunPlace(options, out, err);

  // A slip of the keyboard must not replace the logo (or the source) with its own preview.
  if (!options.pngPath.empty()) {
    for (const std::string& input : {options.logoPath, options.diffPath}) {
      std::error_code ec;
      // Compares the files themselves, not the spelling of the paths, so a relative path or a link
      // to an input is caught as well. With an error code passed, a failure such as a PNG that
      // does not exist yet gives false instead of an exception, and the run goes on.
      if (!input.empty() && std::filesystem::equivalent(options.pngPath, input, ec)) {
        err << msg::kPrefix << FillMessage(msg::kWouldOverwrite, {options.pngPath}) << '\n';
        return kInspectFailed;
      }
    }
  }

  InspectReport report;
  report.path = options.logoPath;
  CxIOFile file;
  // InspectLogo runs only on an opened file, and false from it means a read failure; layout faults
  // come back as problems and do not stop the run.
  if (!file.Open(options.logoPath.c_str()) || !InspectLogo(file, report.logo)) {
    err << msg::kPrefix << FillMessage(msg::kCannotRead, {options.logoPath}) << '\n';
    return kInspectFailed;
  }
  const LogoInspection& logo = report.logo;
  // A copy, so that budget, screen and size problems can be added behind the layout faults without
  // changing the inspection's own list.
  report.problems = logo.problems;

  if (options.hasMaxBytes) {
    report.hasBudget = true;
    report.maxBytes = options.maxBytes;
    // A file of exactly the budget passes: with a limit of 1024, 1024 bytes are fine and 1025 are
    // reported.
    if (logo.fileSize > options.maxBytes) {
      report.problems.push_back(
          FillMessage(inspect_msg::kOverBudget,
                      {std::to_string(logo.fileSize), std::to_string(options.maxBytes)}));
    }
  }
  if (options.hasScreen) {
    report.hasScreen = true;
    report.screen = options.screen;
    // Without a header there is no position or size to check; the short file is already among the
    // problems.
    if (logo.hasHeader) {
      // The reference is not const so that each string can be moved out of the temporary list.
      for (std::string& problem : CheckPlacement(logo.header, options.screen)) {
        report.problems.push_back(std::move(problem));
      }
    }
  }

  // Stays kOk when no pixel work is done, so a logo without usable pixels ends as problems found,
  // not as a failed run.
  PictureResult pictureResult = PictureResult::kOk;
  std::string writeFailure;
  // Recorded even if no PNG gets written; pngWritten tells the two cases apart.
  report.pngPath = options.pngPath;
  if (!options.diffPath.empty()) {
    CxImage source;
    std::string failure;
    // An unreadable source ends the run before the report is printed.
    if (!LoadPicture(options.diffPath, source, failure)) {
      err << msg::kPrefix << failure << '\n';
      return kInspectFailed;
    }
    // Set before the sizes are compared, so the report can name the source and its size even when
    // no comparison follows.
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
        // Must run before WriteDiffPng, which takes the top of its colour scale from the errors in
        // report.diff when no scale is given.
        pictureResult = DiffLogo(file, logo, source, report.diff);
        // Settled before the PNG is tried, so the measured errors are still reported when writing
        // it fails.
        report.compared = pictureResult == PictureResult::kOk;
        if (report.compared && !options.pngPath.empty()) {
          pictureResult = WriteDiffPng(file, logo, source, report.diff, DiffPictureOf(options),
                                       options.scale, options.pngPath, &writeFailure);
          report.pngWritten = pictureResult == PictureResult::kOk;
        }
      }
    }
  } else if (!options.pngPath.empty() && logo.hasPixels) {
    // The alpha and screen options take effect only here, without a comparison. A logo without
    // pixels skips this, and its problems already say why.
    pictureResult =
        WriteLogoPng(file, logo, options.alpha, options.hasScreen ? &options.screen : nullptr,
                     options.pngPath, &writeFailure);
    report.pngWritten = pictureResult == PictureResult::kOk;
  }

  out << (options.json ? FormatReportJson(report) : FormatReportText(report));
  out.flush();
  // The logo is the file to name: the source was fully loaded earlier, and the row callbacks read
  // from the logo alone.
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
