#!/usr/bin/env bash
# Times the PNG fast path in one hyperfine run per picture: logoconv plain RGB565 beside
# libpng's decode alone (bench/decode_only.cpp), ImageMagick and vips, on a 3840x2160 RGB
# photo, the same photo with an alpha ramp (RGBA) and a 720x1280 logo of flat areas and
# text; then the decode alone, fast path against libpng, in process (png_decode_bench).
# Prints each command's minimum and mean and logoconv's ratios to the peers by the minimum.
# Usage: bench/png_fast_path.sh [build folder] [older logoconv to time beside]
#   (a Release build with -DLOGOCONV_BENCH=ON is configured and built in the folder)
# Environment: RUNS (hyperfine runs per command, default 15).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
old=${2:-}
"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_BENCH=ON -DLOGOCONV_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target logoconv decode_only logoconv_bench >/dev/null

work="$build/png-pictures"
mkdir -p "$work"
if [ ! -f "$work/photo.png" ]; then
  # A synthetic photo as bench/end_to_end.sh makes it: smooth plasma with fine noise.
  convert -size 3840x2160 -seed 7 plasma:fractal -blur 0x2 -attenuate 0.2 +noise Gaussian \
    -depth 8 "$work/photo.ppm"
  convert "$work/photo.ppm" -define png:compression-level=6 PNG24:"$work/photo.png"
  rm -f "$work/photo.ppm"
fi
if [ ! -f "$work/alpha.png" ]; then
  convert "$work/photo.png" \( -size 3840x2160 gradient:white-black \) -alpha off \
    -compose CopyOpacity -composite -define png:compression-level=6 PNG32:"$work/alpha.png"
fi
if [ ! -f "$work/logo.png" ]; then
  font=$(fc-match -f '%{file}' 'DejaVu Serif:bold' 2>/dev/null || true)
  convert -size 720x1280 xc:'#1a2b3c' -fill white -draw "circle 360,420 360,640" \
    -fill '#e0a020' -draw "rectangle 100,820 620,900" \
    -fill '#3070c0' -draw "roundrectangle 80,960 640,1180 40,40" -fill white \
    ${font:+-font "$font"} -pointsize 64 -annotate +150+1090 'LOGOCONV' -pointsize 28 \
    -annotate +190+1150 'boot logo sample text' PNG24:"$work/logo.png"
fi

out="$work/out.bin"
have_vips=0
command -v vips >/dev/null && have_vips=1
report() {
  python3 - "$1" <<'PY'
import json, sys
rs = json.load(open(sys.argv[1]))["results"]
base = rs[0]["min"]
for r in rs:
    print("  %-70s min %7.1f ms  mean %7.1f ms  logoconv/this %.2f" %
          (r["command"][:70], r["min"] * 1000, r["mean"] * 1000, base / r["min"]))
PY
}
for pic in photo.png alpha.png logo.png; do
  echo "== $pic"
  cmds=("$build/logoconv -rgb565 -minsize 0 0 $work/$pic $out")
  [ -n "$old" ] && cmds+=("$old -rgb565 -minsize 0 0 $work/$pic $out")
  cmds+=("$build/decode_only $work/$pic" "convert $work/$pic -depth 8 BGR:$work/im.bgr")
  [ $have_vips = 1 ] && cmds+=("vips rawsave $work/$pic $work/vips.raw")
  hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json "$work/${pic%.png}.json" "${cmds[@]}" \
    >/dev/null
  report "$work/${pic%.png}.json"
done
echo "== decode alone, in process"
PNG_BENCH_DIR="$work" "$build/logoconv_bench" --benchmark_filter='PngDecode' \
  --benchmark_repetitions="${RUNS:-15}" --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_(min|mean) ' || true
rm -f "$out" "$work/im.bgr" "$work/vips.raw"
