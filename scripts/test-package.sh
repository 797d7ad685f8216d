#!/usr/bin/env bash
# Builds the Debian package and the Windows zip with scripts/package.sh and checks them:
# the .deb unpacked into a scratch root (dpkg -x) converts the sample picture with absolute
# paths, takes relative paths from its own folder, reports the project version, carries
# man pages that lint clean, and passes lintian without errors (warnings are printed).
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

missing=()
for tool in dpkg-deb dpkg-shlibdeps file lintian mandoc groff objdump; do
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
  usr/share/doc/logoconv/README.md usr/share/doc/logoconv/changelog.gz; do
  check "installs /$f" test -f "$dest/$f"
done
check "the licence is the project's LICENSE" cmp "$root/LICENSE" "$dest/usr/share/doc/logoconv/copyright"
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
for soname in $(objdump -p "$dest/usr/bin/logoconv" "$dest/usr/bin/logoinspect" |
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
