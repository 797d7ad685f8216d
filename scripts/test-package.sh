#!/usr/bin/env bash
# Builds the Debian package and the Windows zip with scripts/package.sh and checks them:
# the .deb unpacked into a scratch root (dpkg -x) converts the sample picture with absolute
# paths, draws a WMF and an EMF through its metafile module (which alone needs cairo), takes
# relative paths from its own folder, reports the project version, completes
# both programs in bash, gives find_package(logoconv) to the example project in
# examples/cmake (whose logos are made, made again when the picture changes, and whose
# logo past its MAX_BYTES fails the build), carries man pages that lint clean, and passes
# lintian without errors (warnings are printed).
# Without build-windows/logoconv.exe the zip is made from a stand-in and only its layout
# is checked (and removed again).
#
# Usage: scripts/test-package.sh [output folder]   (default: build-package in the tree)
# Ends with the line "N passed, N failed"; exits non-zero when a check failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="${1:-$root/build-package}"
passed=0
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check() {  # check NAME COMMAND...: one line per check
  local name=$1
  shift
  if "$@" >"$tmp/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    sed 's/^/     /' "$tmp/check.log" | head -n 30
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# On a fresh machine the packaging tools are installed first, as scripts/test.sh does for its own.
"$root/scripts/deps.sh" package >/dev/null || true
missing=()
for tool in dpkg-deb dpkg-shlibdeps file lintian mandoc groff objdump cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "missing tools: ${missing[*]}"
  failed=1
  finish
fi

# The version is read from the project() line here, apart from the build.
version=$(sed -n 's/^project(logoconv VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
exe="$root/build-windows/logoconv.exe"
standin=""
if [ ! -f "$exe" ]; then
  standin="$tmp/logoconv.exe"
  printf 'MZ stand-in for the zip layout check\n' >"$standin"
  exe=$standin
fi

echo "== scripts/package.sh"
if ! "$root/scripts/package.sh" "$out" "$exe"; then
  failed=1
  finish
fi
deb=$(ls "$out"/logoconv_"$version"_*.deb 2>/dev/null | head -1)
zip="$out/logoconv-$version-win64.zip"
check "the .deb logoconv_${version}_<arch>.deb is there" test -f "$deb"
[ -f "$deb" ] || finish

echo "== the package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "     Depends: $depends"
has_dependency() { tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -Fxq "$1"; }
for lib in libpng16-16 libjpeg62-turbo; do
  check "depends on $lib" has_dependency "$lib"
done
check "version $version in the control file" test "$(dpkg-deb -f "$deb" Version)" = "$version"

dest="$tmp/root"
dpkg -x "$deb" "$dest"
for f in usr/bin/logoconv usr/bin/logoinspect usr/share/man/man1/logoconv.1.gz \
  usr/share/man/man1/logoinspect.1.gz usr/share/doc/logoconv/copyright \
  usr/share/doc/logoconv/README.md usr/share/doc/logoconv/changelog.gz \
  usr/share/bash-completion/completions/logoconv usr/share/bash-completion/completions/logoinspect \
  usr/share/cmake/logoconv/logoconv-config.cmake usr/share/cmake/logoconv/logoconv-config-version.cmake \
  usr/share/cmake/logoconv/logoconv-add-logo.cmake usr/share/cmake/logoconv/logoconv-make-logo.cmake; do
  check "installs /$f" test -f "$dest/$f"
done
check "the licence is the project's LICENSE" cmp "$root/LICENSE" "$dest/usr/share/doc/logoconv/copyright"
# The metafile player, a module the programs load only when they draw a metafile.
module=$(find "$dest/usr/lib" -path '*/logoconv/logoconv-metafile.so' 2>/dev/null | head -1)
check "installs the metafile player, /usr/lib/.../logoconv/logoconv-metafile.so" test -f "$module"
# Every shared library the programs load must come from a package the .deb depends on:
# today libpng and libjpeg-turbo; libtiff, OpenJPEG and others as decoders start using them.
owner() {  # the package that ships a soname on this machine (/lib or /usr/lib alike)
  local path real candidate
  path=$(ldconfig -p | awk -v s="$1" '$1 == s && /x86-64/ { print $NF; exit }')
  real=$(readlink -f "$path")
  for candidate in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
    dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 | grep . && return
  done
}
for soname in $(objdump -p "$dest/usr/bin/logoconv" "$dest/usr/bin/logoinspect" ${module:+"$module"} |
  sed -n 's/^ *NEEDED *//p' | sort -u); do
  pkg=$(owner "$soname")
  check "depends on ${pkg:-the package} that ships $soname" has_dependency "${pkg:-unknown}"
done

echo "== the installed tools"
# samples/logo.png's width and height from its IHDR chunk: the logo file's length follows.
read -r width height < <(od -An -tu1 -j16 -N8 "$root/samples/logo.png" |
  awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
want_length=$(((32 + width * height * 2 + 511) / 512 * 512))
mkdir -p "$tmp/work"
convert_sample() {
  local status=0
  "$dest/usr/bin/logoconv" -rgb565 -minsize 80 80 "$root/samples/logo.png" "$tmp/work/logo.bin" \
    >"$tmp/convert.out" 2>&1 || status=$?
  echo "status $status, output: $(cat "$tmp/convert.out")"
  [ "$status" -eq 0 ] && [ ! -s "$tmp/convert.out" ]
}
check "logoconv converts samples/logo.png with absolute paths: status 0, nothing printed" convert_sample
logo_length() {
  local length
  length=$(stat -c %s "$tmp/work/logo.bin")
  echo "length $length, want $want_length ($width x $height RGB565)"
  [ "$length" -eq "$want_length" ]
}
check "the logo file is $want_length bytes long" logo_length
check "logoinspect finds the logo file sound" "$dest/usr/bin/logoinspect" "$tmp/work/logo.bin"
# A WMF and an EMF, drawn by the installed module, give the logo the build's tests expect.
convert_metafile() {  # convert_metafile LOGOCONV NAME
  local status=0
  "$1" -rgb888 0 0 "$root/tests/fixtures/e2e/$2" "$tmp/work/$2.bin" >"$tmp/metafile.out" 2>&1 ||
    status=$?
  echo "status $status, output: $(cat "$tmp/metafile.out")"
  [ "$status" -eq 0 ] && [ ! -s "$tmp/metafile.out" ] &&
    cmp "$tmp/work/$2.bin" "$root/tests/fixtures/e2e/expected/rgbw_888_0_0.bin"
}
for metafile in rgbw.wmf rgbw.emf; do
  check "logoconv converts $metafile through the installed metafile player" \
    convert_metafile "$dest/usr/bin/logoconv" "$metafile"
done
# Only the module needs the drawing libraries: a run that draws no metafile loads none.
no_drawing_libraries() {
  local listing
  listing=$(ldd "$dest/usr/bin/logoconv" "$dest/usr/bin/logoinspect") || return 1
  echo "$listing" | grep -E 'libcairo|libfontconfig|libfreetype|libX11' && return 1
  ldd "$module" >"$tmp/module.ldd" || return 1
  grep libcairo "$tmp/module.ldd"
}
check "logoconv and logoinspect need no cairo, fontconfig, freetype or X11; the module does" \
  no_drawing_libraries
relative_source() {
  local status=0 first
  (cd "$tmp/work" && cp "$root/samples/logo.png" . &&
    "$dest/usr/bin/logoconv" 0 0 logo.png logo2.bin >"$tmp/relative.out" 2>&1) || status=$?
  first=$(head -n 1 "$tmp/relative.out")
  echo "status $status, first line: $first"
  [ "$status" -eq 253 ] && [ "$first" = "file not found: $dest/usr/bin/logo.png" ] &&
    [ ! -e "$tmp/work/logo2.bin" ]
}
check "a relative source is looked up next to the executable, not in the working directory" relative_source
version_line() {
  local line
  line=$("$dest/usr/bin/logoinspect" --version)
  echo "got '$line'"
  [ "$line" = "logoinspect $version" ]
}
check "logoinspect --version prints logoinspect $version" version_line

echo "== bash completion"
check "the installed completions complete both programs" \
  bash "$root/tests/completion_test.sh" "$dest/usr/share/bash-completion/completions"

echo "== the CMake package (examples/cmake, built against the unpacked .deb)"
# The example's picture is a copy, so that touching it shows the logos made again.
cp "$root/samples/logo.png" "$tmp/picture.png"
example="$tmp/example"
configure_example() {  # configure_example BUILD PREFIX [OPTION...]
  local build=$1 prefix=$2
  shift 2
  cmake -S "$root/examples/cmake" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DLOGO_PICTURE="$tmp/picture.png" "$@"
}
check "find_package(logoconv) configures the example" configure_example "$example" "$dest/usr"
build_example() {
  cmake --build "$example" >"$tmp/example.log" 2>&1
  local status=$?
  cat "$tmp/example.log"
  [ "$status" -eq 0 ]
}
check "the example builds its three logos" build_example
logo_at() {  # logo_at NAME X Y BYTES: logoinspect finds it sound, at x, y, that long
  local report
  report=$("$dest/usr/bin/logoinspect" "$example/logo/$1.bin") || { echo "$report"; return 1; }
  echo "$report"
  grep -qx "position: x $2, y $3" <<<"$report" && grep -qx "length:   $4 bytes in the header" <<<"$report"
}
check "boot_logo: centred on 1080x1920 (x 460, y 920), RGB565" logo_at boot_logo 460 920 26112
check "corner_logo: bottom-right of 800x480, margin 16 (x 624, y 384)" logo_at corner_logo 624 384 26112
check "fixed_logo: at X 40 Y 30, XRGB8888" logo_at fixed_logo 40 30 51712
made_again() {  # made_again N: the next build makes N logos
  cmake --build "$example" >"$tmp/again.log" 2>&1 || { cat "$tmp/again.log"; return 1; }
  local made
  made=$(grep -c 'Making boot logo' "$tmp/again.log")
  echo "made $made logos, want $1"
  [ "$made" -eq "$1" ]
}
check "a second build makes nothing" made_again 0
touch "$tmp/picture.png"
check "a changed picture makes all three again" made_again 3
over_budget() {
  configure_example "$example" "$dest/usr" -DEXAMPLE_OVER_BUDGET=ON >/dev/null || return 1
  local run
  for run in first second; do
    if cmake --build "$example" --target over_budget_logo >"$tmp/over.log" 2>&1; then
      echo "the $run build succeeded"
      return 1
    fi
    grep -Fx "logoconv_add_logo(over_budget_logo): logoinspect: file is 51712 bytes, more than the budget of 32768 bytes" \
      "$tmp/over.log" || { cat "$tmp/over.log"; return 1; }
    [ ! -e "$example/logo/over_budget_logo.bin" ] || { echo "the logo file was left"; return 1; }
  done
}
check "a logo past MAX_BYTES fails the build with logoinspect's message, every time" over_budget

# Other failures, in a project of their own: each target fails with the tools' message.
failing="$tmp/failing"
mkdir -p "$failing"
printf 'not a picture\n' >"$tmp/garbage.png"
cat >"$failing/CMakeLists.txt" <<EOF_CMAKE
cmake_minimum_required(VERSION 3.16)
project(failing LANGUAGES NONE)
find_package(logoconv REQUIRED)
logoconv_add_logo(TARGET too_large SOURCE "$tmp/picture.png" OUTPUT too_large.bin PANEL 100x50)
logoconv_add_logo(TARGET garbage_panel SOURCE "$tmp/garbage.png" OUTPUT garbage1.bin PANEL 100x50)
logoconv_add_logo(TARGET garbage_fixed SOURCE "$tmp/garbage.png" OUTPUT garbage2.bin X 0 Y 0)
EOF_CMAKE
fails_with() {  # fails_with TARGET LINE
  cmake --build "$failing/build" --target "$1" >"$tmp/fail.log" 2>&1 && { echo "built"; return 1; }
  grep -Fx "$2" "$tmp/fail.log" || { cat "$tmp/fail.log"; return 1; }
}
if cmake -S "$failing" -B "$failing/build" -DCMAKE_PREFIX_PATH="$dest/usr" >"$tmp/fail.log" 2>&1; then
  check "a picture larger than the panel fails with the overrun" fails_with too_large \
    "logoconv_add_logo(too_large): logoinspect: picture of 160 x 80 is larger than the 100 x 50 screen: 60 pixels too wide and 30 pixels too tall"
  check "an unreadable picture with PANEL fails with logoinspect's line" fails_with garbage_panel \
    "logoconv_add_logo(garbage_panel): logoinspect: cannot read picture '$tmp/garbage.png'"
  check "an unreadable picture at X Y fails with logoconv's line" fails_with garbage_fixed \
    "logoconv_add_logo(garbage_fixed): logoconv failed (status 252): add picture error!"
else
  show_log() {
    cat "$1"
    return 1
  }
  check "the failing project configures" show_log "$tmp/fail.log"
fi
bad_argument() {  # bad_argument ARGUMENTS LINE: configuring stops with LINE
  mkdir -p "$tmp/bad"
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(bad LANGUAGES NONE)\nfind_package(logoconv REQUIRED)\nlogoconv_add_logo(TARGET t SOURCE p.png OUTPUT t.bin %s)\n' \
    "$1" >"$tmp/bad/CMakeLists.txt"
  rm -rf "$tmp/bad/build"
  cmake -S "$tmp/bad" -B "$tmp/bad/build" -DCMAKE_PREFIX_PATH="$dest/usr" >"$tmp/bad.log" 2>&1 &&
    { echo "configured"; return 1; }
  tr -s ' \n' ' ' <"$tmp/bad.log" | grep -F "$2" || { cat "$tmp/bad.log"; return 1; }
}
check "FORMAT rgb666 is refused when configuring" bad_argument "FORMAT rgb666" \
  "logoconv_add_logo(t): FORMAT wants rgb565, rgb565-plain, rgb888 or xrgb8888, not 'rgb666'"
check "PANEL with X is refused when configuring" bad_argument "PANEL 8x8 X 1" \
  "logoconv_add_logo(t): PANEL and X/Y cannot be used together"
check "ANCHOR without PANEL is refused when configuring" bad_argument "ANCHOR top" \
  "logoconv_add_logo(t): ANCHOR and MARGIN only apply with PANEL"

# cmake --install puts the same package under any prefix.
installed_prefix() {
  cmake --install "$out/build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; return 1; }
  configure_example "$tmp/example2" "$tmp/prefix" >/dev/null &&
    cmake --build "$tmp/example2" --target boot_logo >"$tmp/example2.log" 2>&1 ||
    { cat "$tmp/example2.log"; return 1; }
  test -f "$tmp/prefix/share/bash-completion/completions/logoinspect" &&
    "$tmp/prefix/bin/logoinspect" --screen 1080x1920 "$tmp/example2/logo/boot_logo.bin" &&
    convert_metafile "$tmp/prefix/bin/logoconv" rgbw.wmf
}
check "cmake --install: the example builds against another prefix" installed_prefix

echo "== man pages"
for page in logoconv logoinspect; do
  src="$root/man/$page.1"
  check "$page.1: packed page is the source" cmp "$src" <(gzip -dc "$dest/usr/share/man/man1/$page.1.gz")
  check "$page.1: mandoc -T lint, no warnings" mandoc -T lint -W warning "$src"
  groff_clean() {
    groff -ww -z -man "$1" 2>"$tmp/groff.err"
    cat "$tmp/groff.err"
    [ ! -s "$tmp/groff.err" ]
  }
  check "$page.1: groff -ww -z -man, no warnings" groff_clean "$src"
  if command -v man >/dev/null; then
    man_clean() {
      MANWIDTH=80 man -l "$1" 2>"$tmp/man.err" >/dev/null
      cat "$tmp/man.err"
      [ ! -s "$tmp/man.err" ]
    }
    check "$page.1: man -l renders it without a message" man_clean "$dest/usr/share/man/man1/$page.1.gz"
  fi
done

echo "== lintian"
lintian --tag-display-limit 0 --display-info "$deb" >"$tmp/lintian.out" 2>&1
sed 's/^/     /' "$tmp/lintian.out"
no_lintian_errors() { ! grep -q '^E: ' "$tmp/lintian.out"; }
check "lintian: no errors ($(grep -c '^W: ' "$tmp/lintian.out") warnings)" no_lintian_errors

echo "== the Windows zip${standin:+ (from a stand-in logoconv.exe)}"
check "logoconv-$version-win64.zip is there" test -f "$zip"
if [ -f "$zip" ]; then
  (cd "$tmp" && cmake -E tar xf "$zip")
  top="$tmp/logoconv-$version-win64"
  for f in logoconv.exe README.md LICENSE licenses/libjpeg-turbo.txt licenses/libpng.txt \
    licenses/libtiff.txt licenses/openjpeg.txt licenses/zlib.txt licenses/isa-l.txt; do
    check "zip holds logoconv-$version-win64/$f" test -s "$top/$f"
  done
  check "zip: logoconv.exe is the one given" cmp "$exe" "$top/logoconv.exe"
  [ -n "$standin" ] && rm -f "$zip"
fi
finish
