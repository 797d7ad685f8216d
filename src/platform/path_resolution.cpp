#include "platform/path_resolution.h"

#include <algorithm>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
// The shell's path functions build on windows.h.
#include <shlwapi.h>
#endif

namespace logoconv::platform {

namespace {

constexpr std::string_view kCygdrivePrefix = "/cygdrive/";

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Step 1 on either form: "/cygdrive/" and one more character L become "L:" and the rest.
// The comparison is case-sensitive, as Cygwin itself writes the prefix. A bare
// "/cygdrive/" names no drive and is left as it is.
std::string FromCygdriveForm(std::string_view arg) {
  std::string path(arg);
  if (path.size() > kCygdrivePrefix.size() && path.starts_with(kCygdrivePrefix)) {
    path.erase(0, kCygdrivePrefix.size() - 1);
    path[0] = path[1];
    path[1] = ':';
  }
  return path;
}

// Splits path into segments at sep and resolves "." and "..". Segments before the first
// kept one that climb above a relative start stay, so "../x" keeps its meaning.
std::vector<std::string_view> ResolveSegments(std::string_view rest, char sep, bool rooted,
                                              bool keepEmpty) {
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(sep, start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view seg = rest.substr(start, end - start);
    start = end + 1;
    if (seg == ".") continue;
    if (seg == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(seg);
      }
      continue;
    }
    if (seg.empty() && !keepEmpty) continue;
    kept.push_back(seg);
  }
  return kept;
}

}  // namespace

std::string DirectoryOfModulePath(std::string_view modulePath, char separator) {
  size_t last = modulePath.rfind(separator);
  if (last == std::string_view::npos) return std::string(modulePath);
  return std::string(modulePath.substr(0, last + 1));
}

bool WindowsPathIsRelative(std::string_view path) {
  if (path.empty()) return true;
  if (path[0] == '\\') return false;
  return !(path.size() >= 2 && path[1] == ':');
}

std::string WindowsPathCanonicalize(std::string_view path) {
  // The root is what ".." can never take away: "L:\", "L:", "\\" (a network path) or "\".
  size_t rootLength = 0;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    rootLength = 3;
  } else if (path.size() >= 2 && path[1] == ':') {
    rootLength = 2;
  } else if (path.starts_with("\\\\")) {
    rootLength = 2;
  } else if (path.starts_with("\\")) {
    rootLength = 1;
  }
  std::string_view root = path.substr(0, rootLength);
  std::string_view rest = path.substr(rootLength);
  bool trailing = !rest.empty() && rest.back() == '\\';
  if (trailing) rest.remove_suffix(1);
  // Empty segments (doubled backslashes) are the platform's business and stay.
  std::vector<std::string_view> kept =
      rest.empty() ? std::vector<std::string_view>{}
                   : ResolveSegments(rest, '\\', rootLength > 0, /*keepEmpty=*/true);
  std::string out(root);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\\';
    out += kept[i];
  }
  if (trailing && !kept.empty()) out += '\\';
  return out;
}

namespace {

// Steps 1 and 2 on the Windows form: the Cygwin drive form, then backslashes only.
std::string ToWindowsSeparators(std::string_view arg) {
  std::string path = FromCygdriveForm(arg);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

#if defined(_WIN32)
// On Windows the system's own shell rules decide what is relative and how "." and ".."
// fold, as they do for every other program there. A joined path too long for their
// 260-character buffer is folded by our own rules instead of failing.
std::string ResolveWithShellPaths(std::string_view arg, std::string_view exeDir) {
  std::string path = ToWindowsSeparators(arg);
  if (!PathIsRelativeA(path.c_str())) return path;
  std::string joined(exeDir);
  joined += path;
  char canonical[MAX_PATH] = {};
  if (joined.size() < MAX_PATH && PathCanonicalizeA(canonical, joined.c_str())) {
    return canonical;
  }
  return WindowsPathCanonicalize(joined);
}
#endif

}  // namespace

std::string ResolveWindowsPath(std::string_view arg, std::string_view exeDir) {
  std::string path = ToWindowsSeparators(arg);
  if (!WindowsPathIsRelative(path)) return path;
  std::string joined(exeDir);
  joined += path;
  return WindowsPathCanonicalize(joined);
}

std::string PosixPathCanonicalize(std::string_view path) {
  bool rooted = path.starts_with('/');
  bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> kept = ResolveSegments(path, '/', rooted, /*keepEmpty=*/false);
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (kept.empty()) return rooted ? "/" : ".";
  if (trailing) out += '/';
  return out;
}

std::string ResolvePosixPath(std::string_view arg, std::string_view exeDir) {
  std::string path = FromCygdriveForm(arg);
  std::replace(path.begin(), path.end(), '\\', '/');
  // A drive path names a Windows drive; such drives are mounted under /mnt/<letter>.
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    std::string rest = path.substr(2);
    std::string mapped = "/mnt/";
    mapped += AsciiLower(path[0]);
    if (!rest.empty() && rest[0] != '/') mapped += '/';
    mapped += rest;
    path = std::move(mapped);
  }
  if (path.starts_with('/')) return path;
  std::string joined(exeDir);
  joined += path;
  return PosixPathCanonicalize(joined);
}

std::string ResolveNativePath(std::string_view arg, std::string_view exeDir) {
#if defined(_WIN32)
  return ResolveWithShellPaths(arg, exeDir);
#else
  return ResolvePosixPath(arg, exeDir);
#endif
}

}  // namespace logoconv::platform
