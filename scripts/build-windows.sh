#!/usr/bin/env bash
# Cross-builds logoconv.exe for 64-bit Windows, statically linked.
#
# Installs Debian's MinGW-w64 toolchain, builds static Windows libraries of libjpeg-turbo,
# libpng, libtiff and OpenJPEG from Debian's own source packages of this release, and
# builds the program against them. The libraries are kept in build-windows/deps, so a
# second run only rebuilds the program.
#
# Usage: scripts/build-windows.sh [build folder]   (default: build-windows in the tree)
# Result: <build folder>/logoconv.exe
# Environment: LOGOCONV_WIN_DEPS_DIR  where the libraries are kept (default: <build folder>/deps)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(mkdir -p "${1:-$ROOT/build-windows}" && cd "${1:-$ROOT/build-windows}" && pwd)"
TRIPLET=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
# The libraries may be kept outside the build folder, so that fresh clones share them.
DEPS_ROOT="${LOGOCONV_WIN_DEPS_DIR:-$OUT/deps}"
DEPS="$DEPS_ROOT/$TRIPLET"
STAMPS="$DEPS_ROOT/stamps"
WORK="$DEPS_ROOT/work"
JOBS=2

# Debian's source versions of the bookworm main suite. The cache is keyed by them; when
# one is no longer served, the main suite's current version is taken instead.
declare -A VERSION=(
  [libjpeg-turbo]="1:2.1.5-2"
  [libpng1.6]="1.6.39-2+deb12u5"
  [tiff]="4.5.0-6+deb12u4"
  [openjpeg2]="2.5.0-2+deb12u3"
  [libisal]="2.30.0-5"
)
# Raised when a library's build recipe below changes, so that cached builds are redone.
RECIPE=1
LIBS=(libjpeg-turbo libpng1.6 tiff openjpeg2 libisal)

TOOL_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm cmake ninja-build dpkg-dev)
APT_SOURCES=/etc/apt/sources.list.d/debian.sources
SCRIPT_START=$(date +%s.%N)
STEP_START=$SCRIPT_START

step_done() {
  local now
  now=$(date +%s.%N)
  awk -v a="$STEP_START" -v b="$now" -v n="$1" \
    'BEGIN { printf "[build-windows] %-36s %6.1f s\n", n, b - a }'
  STEP_START=$now
}

stamp_of() { echo "$STAMPS/$1_${VERSION[$1]//:/_}_r$RECIPE"; }
# Where a version was replaced by the suite's current one, the cache remembers which.
taken_of() { echo "$STAMPS/$1_${VERSION[$1]//:/_}.taken"; }
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == 'install ok installed' ]]; }

# --- 1. Toolchain ----------------------------------------------------------------------
missing=()
for p in "${TOOL_PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >"$OUT/apt-install.log" 2>&1 || { cat "$OUT/apt-install.log"; exit 1; }
fi
step_done "toolchain (${#missing[@]} packages installed)"

# --- 2. Debian sources of the libraries -------------------------------------------------
todo=()
for lib in "${LIBS[@]}"; do
  if [[ -f "$(taken_of "$lib")" ]]; then VERSION[$lib]=$(cat "$(taken_of "$lib")"); fi
  [[ -f "$(stamp_of "$lib")" ]] || todo+=("$lib")
done
# libtiff is compiled against libjpeg's headers: a new libjpeg means a new libtiff.
if [[ " ${todo[*]} " == *" libjpeg-turbo "* && " ${todo[*]} " != *" tiff "* ]]; then
  todo=(libjpeg-turbo "${todo[@]:1}" tiff)
fi

restore_sources() {
  if [[ -f "$WORK/apt-sources.saved" ]]; then
    cp "$WORK/apt-sources.saved" "$APT_SOURCES"
    rm -f "$WORK/apt-sources.saved"
  fi
}

# Source entries are switched on for this step only, beside the existing binary ones, in
# whichever of the two formats the machine keeps its entries.
enable_sources() {
  [[ -f "$APT_SOURCES" ]] || APT_SOURCES=/etc/apt/sources.list
  grep -Eq '^(Types:.*deb-src|deb-src )' "$APT_SOURCES" && return
  cp "$APT_SOURCES" "$WORK/apt-sources.saved"
  trap restore_sources EXIT
  trap 'exit 130' INT TERM
  if [[ $APT_SOURCES == *.sources ]]; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$APT_SOURCES"
  else
    sed -i 's/^deb \(.*\)$/deb \1\ndeb-src \1/' "$APT_SOURCES"
  fi
}

if ((${#todo[@]})); then
  rm -rf "$WORK"
  mkdir -p "$WORK/src" "$STAMPS" "$DEPS"
  enable_sources
  apt-get update -qq
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  for lib in "${todo[@]}"; do
    # madison's columns: package | version | origin suite/component type
    served=$(apt-cache madison "$lib" | awk -F'|' -v v="${VERSION[$lib]}" \
      '{ gsub(/ /, "", $2) } $2 == v && $3 ~ /Sources$/ { n++ } END { print n + 0 }')
    if [[ $served == 0 ]]; then
      current=$(apt-cache madison "$lib" | awk -F'|' -v s=" $codename/main Sources" \
        '{ gsub(/ /, "", $2) } !found && substr($3, length($3) - length(s) + 1) == s {
           found = $2 } END { print found }')
      [[ -n "$current" ]] || { echo "no source of $lib in $codename main" >&2; exit 1; }
      echo "[build-windows] $lib ${VERSION[$lib]} is not served; taking $current" >&2
      echo "$current" >"$(taken_of "$lib")"
      VERSION[$lib]=$current
    fi
    (cd "$WORK/src" && apt-get source -qq "$lib=${VERSION[$lib]}" >"$WORK/src/$lib.log" 2>&1) ||
      { cat "$WORK/src/$lib.log"; exit 1; }
  done
  restore_sources
  trap - EXIT INT TERM
  step_done "sources (${todo[*]})"
fi

# The directory that apt-get source unpacked a package into, e.g. tiff-4.5.0.
source_dir() {
  local dirs=("$WORK/src/$1"-*/)
  [[ -d "${dirs[0]}" ]] || { echo "no unpacked source of $1" >&2; exit 1; }
  echo "${dirs[0]%/}"
}

# Configures one library's CMake project and builds the given target ("all" for all).
cmake_lib() {
  local lib=$1 target=$2
  shift 2
  local log="$WORK/build-$lib.log"
  cmake -S "$(source_dir "$lib")" -B "$WORK/build-$lib" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLOGOCONV_WIN_DEPS="$DEPS" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$log" 2>&1 &&
    cmake --build "$WORK/build-$lib" --target "$target" -j "$JOBS" >>"$log" 2>&1 ||
    { tail -40 "$log"; exit 1; }
}

cmake_install() {
  cmake --install "$WORK/build-$1" >>"$WORK/build-$1.log" 2>&1 ||
    { tail -40 "$WORK/build-$1.log"; exit 1; }
}

ZLIB_ARGS=(-DZLIB_LIBRARY="/usr/$TRIPLET/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$TRIPLET/include")
JPEG_ARGS=(-DJPEG_LIBRARY="$DEPS/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$DEPS/include")

# --- 3. Libraries ----------------------------------------------------------------------
for lib in "${todo[@]}"; do
  case $lib in
    libjpeg-turbo)
      # The library target alone, installed by hand: its tools cannot be switched off.
      cmake_lib "$lib" jpeg-static -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
      src=$(source_dir "$lib")
      install -D -m644 "$WORK/build-$lib/libjpeg.a" "$DEPS/lib/libjpeg.a"
      install -D -m644 -t "$DEPS/include" "$WORK/build-$lib/jconfig.h" "$src/jpeglib.h" \
        "$src/jmorecfg.h" "$src/jerror.h"
      ;;
    libpng1.6)
      cmake_lib "$lib" all -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON "${ZLIB_ARGS[@]}"
      cmake_install "$lib"
      ;;
    tiff)
      cmake_lib "$lib" all -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
        -Dtiff-docs=OFF -Dtiff-opengl=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON \
        -Djpeg12=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlibdeflate=OFF \
        -Dlerc=OFF "${ZLIB_ARGS[@]}" "${JPEG_ARGS[@]}"
      cmake_install "$lib"
      ;;
    openjpeg2)
      cmake_lib "$lib" all -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF \
        -DBUILD_DOC=OFF -DBUILD_JPIP=OFF -DBUILD_JPWL=OFF -DBUILD_MJ2=OFF -DBUILD_JP3D=OFF \
        -DBUILD_PKGCONFIG_FILES=OFF
      cmake_install "$lib"
      ;;
    libisal)
      # ISA-L's own make file knows the MinGW cross build (arch=mingw; nasm in place of
      # yasm); the static library alone, for the PNG fast path's inflate and CRCs.
      src=$(source_dir "$lib")
      make -C "$src" -f Makefile.unx arch=mingw AS=nasm -j "$JOBS" lib >"$WORK/build-$lib.log" 2>&1 ||
        { tail -40 "$WORK/build-$lib.log"; exit 1; }
      install -D -m644 "$src/bin/isa-l.a" "$DEPS/lib/libisal.a"
      install -D -m644 -t "$DEPS/include/isa-l" "$src"/include/*.h
      ;;
  esac
  touch "$(stamp_of "$lib")"
  step_done "$lib ${VERSION[$lib]}"
done
if ((${#todo[@]})); then
  rm -rf "$WORK"
else
  step_done "libraries (cached)"
fi

# --- 4. The program --------------------------------------------------------------------
cmake -S "$ROOT" -B "$OUT/logoconv" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DLOGOCONV_WIN_DEPS="$DEPS" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_TESTS=OFF \
  "${ZLIB_ARGS[@]}" "${JPEG_ARGS[@]}" \
  -DPNG_LIBRARY="$DEPS/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$DEPS/include" \
  -DTIFF_LIBRARY="$DEPS/lib/libtiff.a" -DTIFF_INCLUDE_DIR="$DEPS/include" \
  -DOpenJPEG_DIR="$(dirname "$(find "$DEPS/lib" -name OpenJPEGConfig.cmake | head -1)")" \
  >"$OUT/logoconv-configure.log" 2>&1 || { cat "$OUT/logoconv-configure.log"; exit 1; }
cmake --build "$OUT/logoconv" --target logoconv jpeg_cap_check -j "$JOBS" \
  >"$OUT/logoconv-build.log" 2>&1 || { tail -60 "$OUT/logoconv-build.log"; exit 1; }
cp "$OUT/logoconv/logoconv.exe" "$OUT/logoconv.exe"
cp "$OUT/logoconv/jpeg_cap_check.exe" "$OUT/jpeg_cap_check.exe"
step_done "logoconv.exe ($(grep -c 'warning:' "$OUT/logoconv-build.log") warnings)"

# --- 5. Only Windows' own DLLs ---------------------------------------------------------
dlls=$("$TRIPLET-objdump" -p "$OUT/logoconv.exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
echo "[build-windows] imports: $(echo $dlls)"
for dll in $dlls; do
  case ${dll,,} in
    kernel32.dll | user32.dll | shlwapi.dll | msvcrt.dll | advapi32.dll | gdi32.dll | \
      api-ms-win-crt-*.dll | ucrtbase.dll) ;;
    *)
      echo "logoconv.exe needs $dll, which Windows does not ship" >&2
      exit 1
      ;;
  esac
done
STEP_START=$SCRIPT_START
step_done "total"
echo "[build-windows] $OUT/logoconv.exe"
