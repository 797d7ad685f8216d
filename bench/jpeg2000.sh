#!/usr/bin/env bash
# logoconv on a 3840 x 2160 JP2 and J2K (lossless and lossy, made by opj_compress from a
# synthetic photo) beside ImageMagick decoding the same file to raw BGR, and the ratio of
# the means; then the peak memory of each. OpenJPEG decodes on up to 8 threads in logoconv
# (as many as the cores); ImageMagick uses its own OpenJPEG settings.
# Usage: bench/jpeg2000.sh [logoconv executable]   (default: build-release/logoconv, built)
# Environment: RUNS (hyperfine runs per command, default 10).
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
work="${WORK:-/tmp/logoconv-jpeg2000-bench}"
mkdir -p "$work"
if [ ! -f "$work/photo.ppm" ]; then
  convert -size 3840x2160 -seed 7 plasma:fractal -blur 0x2 -attenuate 0.2 +noise Gaussian \
    -depth 8 "$work/photo.ppm"
fi
for kind in jp2 j2k; do
  [ -f "$work/lossless.$kind" ] || opj_compress -i "$work/photo.ppm" -o "$work/lossless.$kind" >/dev/null 2>&1
  [ -f "$work/lossy.$kind" ] || opj_compress -i "$work/photo.ppm" -o "$work/lossy.$kind" -I -r 20 >/dev/null 2>&1
done

printf '%-14s %12s %12s %7s %14s %14s\n' picture logoconv_ms convert_ms ratio logoconv_kb convert_kb
for f in lossless.jp2 lossless.j2k lossy.jp2 lossy.j2k; do
  hyperfine -N --warmup 1 --runs "${RUNS:-10}" --export-json "$work/run.json" \
    "$exe -xrgb8888 0 0 $work/$f $work/out.bin" "convert $work/$f bgr:/dev/null" >/dev/null 2>&1
  read -r ours theirs < <(python3 -c "import json,sys;r=json.load(open(sys.argv[1]))['results'];print(r[0]['mean']*1000, r[1]['mean']*1000)" "$work/run.json")
  ourKb=$(/usr/bin/time -f '%M' "$exe" -xrgb8888 0 0 "$work/$f" "$work/out.bin" 2>&1 >/dev/null | tail -n 1)
  theirKb=$(/usr/bin/time -f '%M' convert "$work/$f" bgr:/dev/null 2>&1 >/dev/null | tail -n 1)
  printf '%-14s %12.1f %12.1f %7.2f %14s %14s\n' "$f" "$ours" "$theirs" \
    "$(python3 -c "print($ours / $theirs)")" "$ourKb" "$theirKb"
done
