#!/usr/bin/env bash
# The fixed cost of a conversion: a 2 x 2 PNG and a 160 x 80 PNG logo, whose conversion itself
# takes microseconds, so that what is timed is starting the process, loading its libraries and
# writing the file. hyperfine (-N, no shell) of logoconv beside ImageMagick (`convert in
# bgr:/dev/null`) and vips (`vips rawsave`), and, given an older logoconv, that one too; then
# the shared objects each executable maps at start and its peak memory (GNU time).
# Usage: bench/small_pictures.sh [build folder] [older logoconv]
# Environment: RUNS (hyperfine runs per command, default 300).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
older=${2:-}
runs=${RUNS:-300}
"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target logoconv >/dev/null
exe="$build/logoconv"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 2x2 xc:'#3080c0' "$work/tiny.png"
convert -size 160x80 -seed 3 plasma:fractal -depth 8 "$work/logo.png"

for picture in tiny.png logo.png; do
  p="$work/$picture"
  echo "== $picture ($(identify -format '%w x %h' "$p"))"
  commands=("$exe -rgb565 0 0 $p $work/out.bin")
  [ -n "$older" ] && commands+=("$older -rgb565 0 0 $p $work/out-older.bin")
  commands+=("convert $p bgr:/dev/null" "vips rawsave $p $work/out.raw")
  hyperfine -N --warmup 20 --runs "$runs" --style basic "${commands[@]}" 2>&1 |
    grep -E '^(Benchmark|  Time|  Range)' || true
done

echo "== shared objects mapped at start, peak memory converting the 2 x 2 PNG"
for e in "$exe" ${older:+"$older"}; do
  objects=$(ldd "$e" | grep -c '=>' || true)
  /usr/bin/time -f '%M' -o "$work/peak" "$e" -rgb565 0 0 "$work/tiny.png" "$work/o.bin" >/dev/null
  echo "$e: $objects shared objects, peak $(awk '{ printf "%.1f", $1 / 1024 }' "$work/peak") MiB"
done
