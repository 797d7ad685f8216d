#!/usr/bin/env bash
# Times logoconv end to end on one picture of every format it reads, all made from one
# synthetic 3840x2160 photo (ICO at the largest the kit reads, 255x255; WMF and EMF from the
# corpus), plain (-rgb565 -minsize) and dithered (-rgb565) in one hyperfine run per picture beside
# ImageMagick (`convert in bgr:/dev/null`) and vips (`vips rawsave`) where they read it, and
# the decode alone for the formats a library decodes (bench/decode_only.cpp; OpenJPEG's own
# opj_decompress for JP2 and J2K). Then the peak memory of each (GNU time, maximum resident
# set). Prints one Markdown table; README's speed table is made from it.
# Usage: bench/end_to_end.sh [build folder]   (a Release build with -DLOGOCONV_BENCH=ON)
# Environment: RUNS (hyperfine runs per command, default 5), CORPUS (the shared corpus, for
# the metafiles; default ../shared/corpus beside the source), ONLY (a space-separated list
# of picture names to run, e.g. "photo.ppm photo.pgx").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
corpus=${CORPUS:-$root/../shared/corpus}
"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_BENCH=ON -DLOGOCONV_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target logoconv decode_only >/dev/null

work="$build/e2e-pictures"
mkdir -p "$work"
if [ ! -f "$work/photo.ppm" ]; then
  # A synthetic photo: smooth plasma with fine noise.
  convert -size 3840x2160 -seed 7 plasma:fractal -blur 0x2 -attenuate 0.2 +noise Gaussian \
    -depth 8 "$work/photo.ppm"
fi
make_picture() {
  local name=$1
  shift
  [ -f "$work/$name" ] || "$@"
}
p=$work/photo.ppm
make_picture photo.bmp convert "$p" -type TrueColor BMP3:"$work/photo.bmp"
if [ ! -f "$work/photo.ico" ]; then
  # The icon directory's size bytes stop at 255 (a 0 byte, meaning 256, is refused as the
  # kit refuses it), and ImageMagick would store a PNG inside: a 24-bit 255x255 BMP is
  # wrapped here, the DIB at twice its height with an all-opaque mask.
  convert "$p" -resize 255x255! -type TrueColor BMP3:"$work/icon.bmp"
  python3 - "$work/icon.bmp" "$work/photo.ico" <<'EOF'
import struct, sys
bmp = open(sys.argv[1], "rb").read()
dib = bytearray(bmp[14:])
struct.pack_into("<i", dib, 8, 510)
dib += bytes(255 * 32)
head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 255, 255, 0, 0, 1, 24, len(dib), 22)
open(sys.argv[2], "wb").write(head + dib)
EOF
  rm -f "$work/icon.bmp"
fi
make_picture photo.jpg convert "$p" -quality 90 -sampling-factor 2x2 "$work/photo.jpg"
make_picture photo.png convert "$p" -define png:compression-level=6 PNG24:"$work/photo.png"
make_picture photo.gif convert "$p" -colors 256 "$work/photo.gif"
make_picture photo-deflate.tif convert "$p" -compress Zip "$work/photo-deflate.tif"
make_picture photo-lzw.tif convert "$p" -compress LZW "$work/photo-lzw.tif"
make_picture photo.tga convert "$p" -compress RLE "$work/photo.tga"
make_picture photo.pcx convert "$p" "$work/photo.pcx"
make_picture photo.wbmp convert "$p" -threshold 50% WBMP:"$work/photo.wbmp"
if [ ! -f "$work/photo.ras" ]; then
  # ImageMagick writes Sun raster type 3 (RGB order), which the kit refuses: a standard type 1
  # raster (blue, green, red) is written here from the PPM's samples.
  python3 - "$p" "$work/photo.ras" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
w, h = 3840, 2160
rgb = bytearray(data[len(data) - w * h * 3:])
rgb[0::3], rgb[2::3] = rgb[2::3], rgb[0::3]
head = struct.pack(">8I", 0x59A66A95, w, h, 24, len(rgb), 1, 0, 0)
open(sys.argv[2], "wb").write(head + rgb)
EOF
fi
if [ ! -f "$work/photo.pgx" ]; then
  # ImageMagick writes no PGX: an 8-bit grey raster behind PGX's one-line header.
  convert "$p" -colorspace Gray -depth 8 GRAY:"$work/photo.gray"
  { printf 'PG ML + 8 3840 2160\n'; cat "$work/photo.gray"; } >"$work/photo.pgx"
  rm -f "$work/photo.gray"
fi
make_picture photo.jp2 opj_compress -i "$p" -o "$work/photo.jp2" >/dev/null
make_picture photo.j2k opj_compress -i "$p" -o "$work/photo.j2k" >/dev/null
for m in wmf/pillow/drawing.wmf emf/pillow/drawing.emf; do
  [ -f "$corpus/$m" ] && cp -f "$corpus/$m" "$work/"
done

exe="$build/logoconv"
out="$work/out.bin"
run() { hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$1.json" "${@:2}" >/dev/null; }
mean() { python3 -c "import json,sys;print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean']*1000)" "$work/$1.json" "$2"; }
ms() { printf '%.0f ms' "$1"; }
ratio() { python3 -c "print('%.2fx' % ($1/$2))"; }
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%.0f", $2/1024}'; }
have_vips=0
command -v vips >/dev/null && have_vips=1
# Whether a peer reads the picture: tried once, its output thrown away.
im_reads() { convert "$1" bgr:/dev/null >/dev/null 2>&1; }
vips_reads() { [ $have_vips = 1 ] && vips rawsave "$1" "$work/vips.raw" >/dev/null 2>&1; }
yardstick() {
  case ${1##*.} in
    png | jpg | tif) echo "$build/decode_only $work/$1" ;;
    jp2 | j2k) echo "opj_decompress -i $work/$1 -o $work/opj.raw" ;;
  esac
}

pictures=(photo.bmp photo.ico photo.jpg photo.png photo.gif photo-deflate.tif photo-lzw.tif
          photo.tga photo.pcx photo.wbmp photo.ppm photo.pgx photo.ras photo.jp2 photo.j2k
          drawing.wmf drawing.emf)
[ -n "${ONLY:-}" ] && read -r -a pictures <<<"$ONLY"

echo "| picture | size | plain | dithered | decode only | ImageMagick | vips | plain / IM |" \
  "peak plain | peak dithered | peak IM | peak vips |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for pic in "${pictures[@]}"; do
  f=$work/$pic
  [ -f "$f" ] || continue
  name="e2e-${pic/./-}"
  if ! "$exe" -rgb565 0 0 "$f" "$out" >/dev/null 2>&1; then
    echo "| $pic | refused by logoconv |"
    continue
  fi
  cmds=("$exe -rgb565 -minsize 0 0 $f $out" "$exe -rgb565 0 0 $f $out")
  y=$(yardstick "$pic")
  [ -n "$y" ] && cmds+=("$y")
  im=0 vp=0
  im_reads "$f" && im=1 && cmds+=("convert $f bgr:/dev/null")
  vips_reads "$f" && vp=1 && cmds+=("vips rawsave $f $work/vips.raw")
  run "$name" "${cmds[@]}"
  plain=$(mean "$name" 0) dith=$(mean "$name" 1)
  i=2 d=– m=– v=– r=–
  if [ -n "$y" ]; then d=$(ms "$(mean "$name" $i)"); i=$((i + 1)); fi
  if [ $im = 1 ]; then
    mm=$(mean "$name" $i)
    m=$(ms "$mm") r=$(ratio "$plain" "$mm")
    i=$((i + 1))
  fi
  [ $vp = 1 ] && v=$(ms "$(mean "$name" $i)")
  size=$(identify -format '%wx%h' "$f" 2>/dev/null | head -c 20 || true)
  [ -n "$size" ] || size=–
  pp=$(rss "$exe" -rgb565 -minsize 0 0 "$f" "$out") pd=$(rss "$exe" -rgb565 0 0 "$f" "$out")
  pm=– pv=–
  [ $im = 1 ] && pm="$(rss convert "$f" bgr:/dev/null) MiB"
  [ $vp = 1 ] && pv="$(rss vips rawsave "$f" "$work/vips.raw") MiB"
  echo "| $pic | $size | $(ms "$plain") | $(ms "$dith") | $d | $m | $v | $r | $pp MiB |" \
    "$pd MiB | $pm | $pv |"
done
