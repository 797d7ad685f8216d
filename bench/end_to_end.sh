#!/usr/bin/env bash
# Times logoconv end to end beside a decode-only run of the same libraries, ImageMagick and
# vips on the same 3840x2160 pictures (PNG, JPEG, 24-bit BMP, 256-colour GIF, LZW TIFF, ...),
# and prints the ratios; then times dithered against plain RGB565 in one hyperfine run per
# picture, with the peers, and the peak memory of both. Formats that logoconv decodes itself
# (BMP, GIF, TGA, PCX, PPM) have no library yardstick: their decode column shows "-"; the
# lossless JP2's yardstick is OpenJPEG's own opj_decompress writing raw samples.
# Usage: bench/end_to_end.sh [build folder]   (a Release build with -DLOGOCONV_BENCH=ON)
# Environment: RUNS (hyperfine runs per command, default 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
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
[ -f "$work/photo.bmp" ] || convert "$work/photo.ppm" -type TrueColor BMP3:"$work/photo.bmp"
[ -f "$work/photo.gif" ] || convert "$work/photo.ppm" -colors 256 "$work/photo.gif"
[ -f "$work/photo.tif" ] || convert "$work/photo.ppm" -compress LZW "$work/photo.tif"
if [ ! -f "$work/photo.jp2" ]; then
  opj_compress -i "$work/photo.ppm" -o "$work/photo.jp2" >/dev/null
fi
[ -f "$work/photo.tga" ] || convert "$work/photo.ppm" -compress RLE "$work/photo.tga"
[ -f "$work/photo.pcx" ] || convert "$work/photo.ppm" "$work/photo.pcx"

exe="$build/logoconv"
out="$work/out.bin"
run() { hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json "$work/$1.json" "${@:2}" >/dev/null; }
mean() { python3 -c "import json,sys;print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean']*1000)" "$work/$1.json" "$2"; }
ratio() { python3 -c "print('%.2fx' % ($1/$2))"; }
# vips writes the decoded pixels as they are; pictures it cannot read get no column.
have_vips=0
command -v vips >/dev/null && have_vips=1
vips_reads() { [ $have_vips = 1 ] && vips rawsave "$1" "$work/vips.raw" >/dev/null 2>&1; }

echo "== logoconv beside a decode-only run, ImageMagick and vips"
printf '%-34s %10s %10s %10s %10s %8s %8s %8s\n' case logoconv decode convert vips ratio "vs IM" \
  "vs vips"
# The decode-only yardstick of a picture, for the formats a library decodes.
yardstick() {
  case ${1##*.} in
    png | jpg | tif) echo "$build/decode_only $work/$1" ;;
    jp2) echo "opj_decompress -i $work/$1 -o $work/opj.raw" ;;
  esac
}
for c in "plain-xrgb8888 photo.png -xrgb8888" "plain-rgb565 photo.png -rgb565 -minsize" \
         "dithered-rgb565 photo.png -rgb565" "alpha-rgb565 alpha.png -rgb565" \
         "alpha-xrgb8888 alpha.png -xrgb8888" "plain-xrgb8888-jpeg photo.jpg -xrgb8888" \
         "plain-rgb565-jpeg photo.jpg -rgb565 -minsize" "dithered-rgb565-jpeg photo.jpg -rgb565" \
         "plain-rgb565-gif photo.gif -rgb565 -minsize" \
         "plain-rgb565-tiff-lzw photo.tif -rgb565 -minsize" \
         "plain-rgb565-tga-rle photo.tga -rgb565 -minsize" \
         "plain-rgb565-pcx photo.pcx -rgb565 -minsize" \
         "plain-xrgb8888-ppm photo.ppm -xrgb8888" \
         "plain-xrgb8888-jp2 photo.jp2 -xrgb8888" "plain-rgb565-jp2 photo.jp2 -rgb565 -minsize"; do
  set -- $c
  name=$1 pic=$2; shift 2
  cmds=("$exe $* 0 0 $work/$pic $out")
  y=$(yardstick "$pic")
  [ -n "$y" ] && cmds+=("$y")
  cmds+=("convert $work/$pic -depth 8 BGR:$work/im.bgr")
  vips_reads "$work/$pic" && cmds+=("vips rawsave $work/$pic $work/vips.raw")
  run "$name" "${cmds[@]}"
  i=1
  l=$(mean "$name" 0) d=- dr=- v=- vr=-
  if [ -n "$y" ]; then d=$(printf '%.1fms' "$(mean "$name" 1)") dr=$(ratio "$l" "$(mean "$name" 1)") i=2; fi
  m=$(mean "$name" $i)
  if [ ${#cmds[@]} -gt $((i + 1)) ]; then
    v=$(printf '%.1fms' "$(mean "$name" $((i + 1)))") vr=$(ratio "$l" "$(mean "$name" $((i + 1)))")
  fi
  printf '%-34s %8.1fms %10s %8.1fms %10s %8s %8s %8s\n' "$name ($pic)" "$l" "$d" "$m" "$v" \
    "$dr" "$(ratio "$l" "$m")" "$vr"
done

echo
echo "== dithered against plain RGB565, one hyperfine run per picture"
printf '%-12s %10s %10s %10s %10s %10s\n' picture plain dithered "dith/plain" convert vips
for pic in photo.png photo.jpg photo.bmp; do
  name="dither-${pic/./-}"
  peers=("convert $work/$pic -depth 8 BGR:$work/im.bgr")
  vips_reads "$work/$pic" && peers+=("vips rawsave $work/$pic $work/vips.raw")
  run "$name" "$exe -rgb565 -minsize 0 0 $work/$pic $out" "$exe -rgb565 0 0 $work/$pic $out" \
    "${peers[@]}"
  p=$(mean "$name" 0) d=$(mean "$name" 1) m=$(mean "$name" 2)
  v=-
  [ ${#peers[@]} = 2 ] && v=$(printf '%.1fms' "$(mean "$name" 3)")
  printf '%-12s %8.1fms %8.1fms %10s %8.1fms %10s\n' "$pic" "$p" "$d" "$(ratio "$d" "$p")" "$m" "$v"
done

echo
echo "== peak memory (GNU time, maximum resident set)"
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%.1f MiB", $2/1024}'; }
for pic in photo.png photo.jpg photo.bmp; do
  printf '%-12s plain %s, dithered %s\n' "$pic" "$(rss "$exe" -rgb565 -minsize 0 0 "$work/$pic" "$out")" \
    "$(rss "$exe" -rgb565 0 0 "$work/$pic" "$out")"
done
