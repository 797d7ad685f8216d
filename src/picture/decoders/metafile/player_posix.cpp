// The metafile player where there is no GDI, as the core sees it: the metafile's bytes and
// header are kept here, and only the drawing goes to the cairo player (player_table.h).
// That player is linked into the tests and fuzzers; the tools find it as a module beside
// the program, or where the install puts it, loaded once on the first metafile drawn.
#if !defined(_WIN32)

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "picture/decoders/metafile/player.h"
#include "picture/decoders/metafile/player_table.h"
#include "platform/console.h"
#include "platform/module_loader.h"

// Where the install puts the module, from the folder it puts the programs in.
#if !defined(LOGOCONV_PLAYER_RELATIVE_DIR)
#define LOGOCONV_PLAYER_RELATIVE_DIR "../lib/logoconv"
#endif

// Null unless the player is linked into the program.
extern "C" __attribute__((weak)) const logoconv::metafile::PlayerTable* logoconv_metafile_player();

namespace logoconv::metafile {

namespace msg {
inline constexpr char kPlayerMissing[] =
    "metafile support not installed: logoconv-metafile.so is neither beside the program nor "
    "in " LOGOCONV_PLAYER_RELATIVE_DIR " from it";
inline constexpr char kPlayerUnloadable[] =
    "metafile support unusable: logoconv-metafile.so could not be loaded";
inline constexpr char kPlayerWrongVersion[] =
    "metafile support unusable: logoconv-metafile.so belongs to another build of logoconv";
}  // namespace msg

namespace {

const PlayerTable* Usable(const PlayerTable* table) {
  return table != nullptr && table->version == kPlayerTableVersion && table->play != nullptr
             ? table
             : nullptr;
}

// The module beside the program (the build tree), then where the install puts it, found
// from the program's own folder so that a moved install still finds its module. No outside
// input names the place: whatever is loaded runs as the program.
// Why no player was found is said once on standard error, where the libraries' warnings
// go, since the tool itself only says that the picture could not be read.
const PlayerTable* LoadPlayer(const char*& failure) {
  failure = msg::kPlayerMissing;
  const std::string dir = platform::ExecutableDirectory();
  std::string why;
  if (!dir.empty()) {
    const std::string places[] = {dir + "/" + kPlayerModuleName,
                                  dir + "/" LOGOCONV_PLAYER_RELATIVE_DIR "/" + kPlayerModuleName};
    for (const std::string& path : places) {
      std::error_code error;
      if (!std::filesystem::exists(path, error)) continue;
      std::string loaderFailure;
      void* entry = platform::LoadModuleEntry(path, kPlayerEntryName, loaderFailure);
      if (entry == nullptr) {
        // A module that is there but cannot be loaded (a library it needs is missing).
        if (failure == msg::kPlayerMissing) {
          failure = msg::kPlayerUnloadable;
          why = loaderFailure;
        }
        continue;
      }
      const auto get = reinterpret_cast<const PlayerTable* (*)()>(entry);
      if (const PlayerTable* table = Usable(get())) {
        failure = nullptr;
        return table;
      }
      failure = msg::kPlayerWrongVersion;
      why.clear();
    }
  }
  platform::PrintErrorLine(why.empty() ? std::string(failure)
                                       : std::string(failure) + " (" + why + ")");
  return nullptr;
}

struct Found {
  const PlayerTable* table = nullptr;
  const char* failure = nullptr;  // when there is no table
};

// Looked for once, by whichever thread first draws: a missing module stays missing for the
// rest of the run.
const Found& Player() {
  static const Found found = [] {
    Found f;
    if (logoconv_metafile_player != nullptr) {
      f.table = Usable(logoconv_metafile_player());
      if (f.table == nullptr) f.failure = msg::kPlayerWrongVersion;
    } else {
      f.table = LoadPlayer(f.failure);
    }
    return f;
  }();
  return found;
}

}  // namespace

struct EnhancedMetafile::Impl {
  bool windows = false;
  int mapMode = kMapModeAnisotropic;
  int32_t xExt = 0;
  int32_t yExt = 0;
  std::vector<uint8_t> bytes;
  EmfHeader header;
  mutable double work = 0;  // of the last play
};

ScreenCaps Screen() {
  return ScreenCaps{};
}

const char* PlayerFailure() {
  return Player().failure;
}

EnhancedMetafile::EnhancedMetafile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnhancedMetafile::~EnhancedMetafile() = default;

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromWindowsMetafile(
    std::span<const uint8_t> bytes, int mapMode, int32_t xExt, int32_t yExt) {
  if (!IsWindowsMetafile(bytes)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->windows = true;
  impl->mapMode = mapMode;
  impl->xExt = xExt;
  impl->yExt = yExt;
  impl->bytes.assign(bytes.begin(), bytes.end());
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromBytes(std::span<const uint8_t> bytes) {
  EmfHeader header;
  if (!ReadEmfHeader(bytes, header)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->header = header;
  impl->bytes.assign(bytes.begin(), bytes.end());
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

double EnhancedMetafile::DrawingWork() const {
  return impl_->work;
}

MetafileBounds EnhancedMetafile::Bounds() const {
  return impl_->header.bounds;
}

PlayOutcome EnhancedMetafile::Play(uint32_t width, uint32_t height, uint8_t* dib, size_t dibSize,
                                   double budget) const {
  const PlayerTable* player = Player().table;
  if (player == nullptr) return PlayOutcome::kFailed;
  PlayRequest request;
  request.bytes = &impl_->bytes;
  request.windows = impl_->windows;
  request.mapMode = impl_->mapMode;
  request.xExt = impl_->xExt;
  request.yExt = impl_->yExt;
  request.header = impl_->header;
  request.width = width;
  request.height = height;
  request.dib = dib;
  request.dibSize = dibSize;
  request.budget = budget;
  request.readBitmap = &ReadMetafileBitmap;
  const PlayOutcome outcome = player->play(request);
  impl_->work = request.work;
  return outcome;
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
