#!/usr/bin/env bash
# Time and peak memory of a release build on small hostile JPEG 2000 family files: code
# streams of a few hundred bytes that ask OpenJPEG for millions of precinct or code-block
# records or for planes that fill the memory ceiling (written by
# tests/fixtures/j2k/make_fixtures.py), a 36-byte 16-bit PGM claiming 67108864 x 1, and
# metafiles of up to 100 KB that ask for much drawing on a 4000 x 4000 picture (written by
# tests/fixtures/emf/make_fixtures.py --hostile): lines, fills, gradients, text at an em of
# 8000, blits through ternary raster operations, a path of 200,000 ellipses.
# Each is converted to -xrgb8888 and -rgb565; the table shows seconds, peak resident
# kilobytes and the exit status (252 = -4, the picture refused). A file should stay under
# 5 s and 1 GiB.
# Usage: bench/hostile.sh [logoconv executable]   (default: build-release/logoconv, built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-}
if [ -z "$exe" ]; then
  build="$root/build-release"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target logoconv >/dev/null
  exe="$build/logoconv"
fi
exe=$(realpath "$exe")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/fixtures/j2k/make_fixtures.py" --hostile "$work"
python3 "$root/tests/fixtures/emf/make_fixtures.py" --hostile "$work"
# 20 bytes of header, 16 of raster.
{ printf 'P5 67108864 1 65535\n'; head -c 16 /dev/zero | tr '\0' '\177'; } >"$work/pgm_16bit_67108864x1.pgm"

printf '%-42s %-10s %8s %10s %5s\n' file format seconds peak_kb exit
for f in "$work"/*.j2k "$work"/*.pgm "$work"/*.emf "$work"/*.wmf; do
  [ -e "$f" ] || continue
  for format in -xrgb8888 -rgb565; do
    # The status is the program's; time's own line goes to a file of its own.
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$exe" "$format" 0 0 "$f" "$work/out.bin" \
      >/dev/null 2>&1 </dev/null && status=0 || status=$?
    # time puts a line of its own before the figures when the status is not 0.
    read -r seconds peak < <(tail -n 1 "$work/time.txt")
    printf '%-42s %-10s %8s %10s %5s\n' "$(basename "$f")" "$format" "$seconds" "$peak" "$status"
  done
done
