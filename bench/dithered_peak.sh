#!/usr/bin/env bash
# Peak memory (GNU time, maximum resident set) of dithered RGB565 conversions whose file
# name brings a second reading (.pgm, .ppm, .pgx, .ras: the family reads them by content
# with format code 0, the extension names code 13 to 15), beside the same bytes named .bin
# (no second reading), plain RGB565 and XRGB8888. The pictures: a 36-byte 16-bit PGM that
# claims 67108864 x 1 pixels (the rest of its raster missing), and 3840x2160 8-bit PPM, PGM,
# PGX and Sun raster pictures.
# Usage: bench/dithered_peak.sh NEW_LOGOCONV [OLD_LOGOCONV]
set -euo pipefail
new=$(realpath "$1")
old=${2:+$(realpath "$2")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import sys, random
d = sys.argv[1]
head = b"P5\n67108864 1\n65535\n"
open(d + "/claim.pgm", "wb").write(head + bytes(36 - len(head)))
w, h = 3840, 2160
rnd = random.Random(7)
row = bytes(rnd.randrange(256) for _ in range(w * 3))
rgb = row * h
grey = rgb[: w * h]
open(d + "/photo.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
open(d + "/photo.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + grey)
open(d + "/photo.pgx", "wb").write(b"PG ML + 8 %d %d\n" % (w, h) + grey)
import struct
open(d + "/photo.ras", "wb").write(struct.pack(">8I", 0x59A66A95, w, h, 24, w * h * 3, 1, 0, 0)
                                   + bytes(b for i in range(0, len(rgb), 3)
                                           for b in (rgb[i + 2], rgb[i + 1], rgb[i])))
EOF
for f in claim.pgm photo.ppm photo.pgm photo.pgx photo.ras; do cp "$work/$f" "$work/${f%.*}-${f##*.}.bin"; done

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%.0f MiB", $2/1024}'; }
printf '| %-16s | %-22s | %-12s | %-12s |\n' picture mode new "${old:+old}"
printf '|---|---|---|---|\n'
for f in claim.pgm claim-pgm.bin photo.ppm photo-ppm.bin photo.pgm photo.pgx photo.ras; do
  for mode in "-rgb565" "-rgb565 -minsize" "-xrgb8888"; do
    # shellcheck disable=SC2086
    n=$(rss "$new" $mode 0 0 "$work/$f" "$work/out")
    o=""
    # shellcheck disable=SC2086
    [ -n "$old" ] && o=$(rss "$old" $mode 0 0 "$work/$f" "$work/out")
    printf '| %-16s | %-22s | %-12s | %-12s |\n' "$f" "$mode" "$n" "$o"
  done
done
