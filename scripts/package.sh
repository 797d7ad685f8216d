#!/usr/bin/env bash
# Builds the Debian package of logoconv and, where the Windows build is at hand, the
# Windows zip.
#
# Usage: scripts/package.sh [output folder] [logoconv.exe]
#   output folder  default: build-package in the tree
#   logoconv.exe   default: build-windows/logoconv.exe, when it exists
# Results: <output>/logoconv_<version>_<arch>.deb and <output>/logoconv-<version>-win64.zip
#
# The version is the one of the project() line in CMakeLists.txt. The .deb is built by
# CPack from the install rules, with Debian's hardening flags (dpkg-buildflags, all of them) and the
# dependencies that dpkg-shlibdeps finds. The metafile module goes to
# /usr/lib/<multiarch triplet>/logoconv, Debian's place for a package's own
# architecture-dependent libraries (straight under /usr/lib CPack would add ldconfig calls,
# which a library that only logoconv loads has no use for). The zip holds logoconv.exe, README.md, LICENSE
# and the licence notices of the libraries linked into it, taken from the Debian packages
# whose sources the Windows build compiles.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-package}" && cd "${1:-$root/build-package}" && pwd)
exe=${2:-$root/build-windows/logoconv.exe}
[ $# -ge 2 ] && [ ! -f "$exe" ] && { echo "package: no $exe" >&2; exit 2; }
build="$out/build"

"$root/scripts/deps.sh" package

# --- the Debian package -------------------------------------------------------------
rm -rf "$out/cpack"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" \
  >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$build" -j2 --target logoconv logoinspect logoconv-metafile logoconv_docs \
  >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && cpack -G DEB -B "$out/cpack") >"$out/cpack.log" 2>&1 ||
  { tail -40 "$out/cpack.log"; exit 1; }
rm -f "$out"/logoconv_*.deb
deb=$(find "$out/cpack" -maxdepth 1 -name "logoconv_${version}_*.deb" | head -1)
[ -n "$deb" ] || { echo "package: cpack made no .deb" >&2; exit 1; }
mv "$deb" "$out/"
deb="$out/$(basename "$deb")"
rm -rf "$out/cpack"
echo "package: $deb"
echo "package: $(dpkg-deb -f "$deb" Depends)"

# --- the Windows zip ------------------------------------------------------------------
if [ ! -f "$exe" ]; then
  echo "package: no $exe, so no Windows zip (scripts/build-windows.sh builds it)"
  exit 0
fi

# The first copyright file found of each library's Debian packages: the library itself,
# then its build package (zlib for Windows is Debian's MinGW-w64 build of it).
notice() {
  local name=$1
  shift
  for pkg in "$@"; do
    if [ -f "/usr/share/doc/$pkg/copyright" ]; then
      cp "/usr/share/doc/$pkg/copyright" "$stage/licenses/$name.txt"
      return 0
    fi
  done
  return 1
}

name="logoconv-$version-win64"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage="$tmp/$name"
mkdir -p "$stage/licenses"
cp "$exe" "$stage/logoconv.exe"
cp "$root/README.md" "$root/LICENSE" "$stage/"
missing=()
notice libjpeg-turbo libjpeg62-turbo libjpeg62-turbo-dev libjpeg-turbo8 || missing+=(libjpeg-turbo)
notice libpng libpng16-16 libpng-dev || missing+=(libpng)
notice libtiff libtiff6 libtiff-dev libtiff5 || missing+=(libtiff)
notice openjpeg libopenjp2-7 libopenjp2-7-dev || missing+=(openjpeg)
notice zlib libz-mingw-w64-dev zlib1g || missing+=(zlib)
notice isa-l libisal2 libisal-dev || missing+=(isa-l)
if ((${#missing[@]})); then
  echo "package: no licence notice found for ${missing[*]} in /usr/share/doc" >&2
  exit 1
fi
# The compiler's runtime (libstdc++, libgcc) and MinGW-w64's (winpthreads among them) are
# linked statically as well; their notices come along where the cross toolchain is here.
notice mingw-w64-runtime mingw-w64-common mingw-w64-x86-64-dev || true
notice gcc-runtime gcc-mingw-w64-base gcc-mingw-w64-x86-64-posix-runtime || true
[ -f "$stage/licenses/mingw-w64-runtime.txt" ] ||
  echo "package: note: MinGW-w64 runtime notice not found (mingw-w64-common)" >&2

zip="$out/$name.zip"
rm -f "$zip"
(cd "$tmp" && cmake -E tar cf "$zip" --format=zip "$name")
echo "package: $zip"
