#!/usr/bin/env bash
# Times logoconv end to end beside a decode-only run of the same libraries and ImageMagick
# on the same 3840x2160 PNG and JPEG pictures, and prints the ratios; then the same picture
# as run-length TGA and PCX, which no library decodes, beside ImageMagick alone.
# Usage: bench/end_to_end.sh [build folder]   (a Release build with -DLOGOCONV_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-bench}"
"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_BENCH=ON -DLOGOCONV_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target logoconv decode_only logoconv_bench >/dev/null

work="$build/e2e-pictures"
mkdir -p "$work"
if [ ! -f "$work/photo.png" ]; then
  # A synthetic photo: smooth plasma with fine noise, opaque and with an alpha ramp.
  convert -size 3840x2160 -seed 7 plasma:fractal -blur 0x2 -attenuate 0.2 +noise Gaussian \
    -depth 8 "$work/photo.ppm"
  convert "$work/photo.ppm" -define png:compression-level=6 PNG24:"$work/photo.png"
  convert "$work/photo.ppm" \( -size 3840x2160 gradient:white-black \) -alpha off \
    -compose CopyOpacity -composite -define png:compression-level=6 PNG32:"$work/alpha.png"
  convert "$work/photo.ppm" -quality 90 -sampling-factor 2x2 "$work/photo.jpg"
fi

if [ ! -f "$work/photo.tga" ] || [ ! -f "$work/photo.pcx" ]; then
  convert "$work/photo.ppm" -compress RLE "$work/photo.tga"
  convert "$work/photo.ppm" "$work/photo.pcx"
fi

exe="$build/logoconv"
out="$work/out.bin"
run() { hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json "$work/$1.json" "${@:2}" >/dev/null; }
mean() { python3 -c "import json,sys;print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean']*1000)" "$work/$1.json" "$2"; }

printf '%-34s %10s %10s %10s %8s %8s\n' case "logoconv" "decode" "convert" "ratio" "vs IM"
for c in "plain-xrgb8888 photo.png -xrgb8888" "plain-rgb565 photo.png -rgb565 -minsize" \
         "dithered-rgb565 photo.png -rgb565" "alpha-rgb565 alpha.png -rgb565" \
         "alpha-xrgb8888 alpha.png -xrgb8888" "plain-xrgb8888-jpeg photo.jpg -xrgb8888" \
         "plain-rgb565-jpeg photo.jpg -rgb565 -minsize"; do
  set -- $c
  name=$1 pic=$2; shift 2
  run "$name" "$exe $* 0 0 $work/$pic $out" "$build/decode_only $work/$pic" \
    "convert $work/$pic -depth 8 BGR:$work/im.bgr"
  l=$(mean "$name" 0) d=$(mean "$name" 1) m=$(mean "$name" 2)
  printf '%-34s %8.1fms %8.1fms %8.1fms %7.2fx %7.2fx\n' "$name ($pic)" "$l" "$d" "$m" \
    "$(python3 -c "print($l/$d)")" "$(python3 -c "print($l/$m)")"
done
for c in "plain-rgb565-tga photo.tga -rgb565 -minsize" "plain-xrgb8888-tga photo.tga -xrgb8888" \
         "plain-rgb565-pcx photo.pcx -rgb565 -minsize" "plain-xrgb8888-pcx photo.pcx -xrgb8888"; do
  set -- $c
  name=$1 pic=$2; shift 2
  run "$name" "$exe $* 0 0 $work/$pic $out" "convert $work/$pic -depth 8 BGR:$work/im.bgr"
  l=$(mean "$name" 0) m=$(mean "$name" 1)
  printf '%-34s %8.1fms %10s %8.1fms %8s %7.2fx\n' "$name ($pic)" "$l" "-" "$m" "-" \
    "$(python3 -c "print($l/$m)")"
done
