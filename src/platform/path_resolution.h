// Path resolution for the command line's two paths. The rules are pure text operations,
// so they are the same, and tested the same, on every machine; only ResolveNativePath
// picks the form of the machine the tool runs on.
#pragma once

#include <string>
#include <string_view>

namespace logoconv::platform {

// The directory part of an executable's full path, cut right after its last separator
// (which stays). A path without a separator stays whole; an empty path gives "".
std::string DirectoryOfModulePath(std::string_view modulePath, char separator);

// Windows rules: a path is relative unless it starts with a backslash or has a colon as
// its second character. Canonicalising drops "." segments and lets ".." take away the
// segment before it, never the root; it touches nothing else.
bool WindowsPathIsRelative(std::string_view path);
std::string WindowsPathCanonicalize(std::string_view path);

// The three steps on the Windows form: the Cygwin drive form "/cygdrive/L..." becomes
// "L:...", every slash a backslash, and a relative path is joined to exeDir (which ends
// with a backslash) and canonicalised. An absolute path is used as it stands.
std::string ResolveWindowsPath(std::string_view arg, std::string_view exeDir);

// Lexical canonical form of a slash-separated path: "." and ".." resolved, repeated
// slashes folded, a trailing slash kept. No file-system access.
std::string PosixPathCanonicalize(std::string_view path);

// The same three steps mapped onto a POSIX system: drive paths (from the Cygwin form or
// written as L:\ or L:/) live under /mnt/l (letter lower-cased), backslashes become
// slashes, and a relative path is joined to exeDir (ending with '/') and canonicalised.
std::string ResolvePosixPath(std::string_view arg, std::string_view exeDir);

// ResolveWindowsPath on Windows, ResolvePosixPath elsewhere.
std::string ResolveNativePath(std::string_view arg, std::string_view exeDir);

// The separator that ends an executable directory on this machine.
#if defined(_WIN32)
inline constexpr char kNativeSeparator = '\\';
#else
inline constexpr char kNativeSeparator = '/';
#endif

}  // namespace logoconv::platform
