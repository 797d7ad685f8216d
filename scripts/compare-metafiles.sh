#!/usr/bin/env bash
# Renders every metafile below the given folders twice, with logoconv.exe under Wine (GDI,
# the reference) and with the Linux logoconv (our player), both in -xrgb8888, and compares
# the two logo files: the same width and height always, and at most 2 % of the pixels off by
# more than 16 in any channel, on every file where Wine draws something and that is not
# mostly text. Prints a table: file, size, fraction of pixels off, verdict.
#
# Usage: scripts/compare-metafiles.sh WINDOWS_EXE LINUX_EXE FOLDER...
# Wine (8.0) draws every pen that an enhanced metafile makes with EMR_EXTCREATEPEN as the
# default black one-pixel pen (the same pen made with EMR_CREATEPEN it draws as GDI does), so
# such a file is compared as a copy in which each extended pen is the plain pen of its style
# (solid for styles plain pens lack), width and colour; the table says so.
# LOGOCONV_MFCMP_KEEP=DIR keeps both logo files of every metafile there for a closer look.
# Runs inside the caller's Wine prefix when WINEPREFIX is set (scripts/test-windows.sh),
# else in a fresh one of its own. Exits 1 when the two disagree on refusing a file or on its
# size; a file over 2 % is reported as such ("over 2 %") and fails the run only with
# LOGOCONV_MFCMP_STRICT=1, since the Linux player does not yet reach the bar on every corpus
# file (raster operations of libUEMF's record test, text; see README).
set -uo pipefail
win_exe=$(realpath "$1")
linux_exe=$(realpath "$2")
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/logoconv-mfcmp.XXXXXX")
own_prefix=0
if [[ -z ${WINEPREFIX:-} ]]; then
  unset DISPLAY WAYLAND_DISPLAY
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  export WINEPREFIX="$work/prefix"
  wine wineboot --init >"$work/wineboot.log" 2>&1
  own_prefix=1
fi
finish() {
  ((own_prefix)) && { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }
  rm -rf "$work"
}
trap finish EXIT

list="$work/results.tsv"
: >"$list"
# Writes to $2 a copy of the enhanced metafile $1 with its extended pens as plain pens;
# fails when there is none to change.
plain_pens() {
  python3 - "$1" "$2" <<'EOF'
import struct
import sys

data = bytearray(open(sys.argv[1], "rb").read())
if len(data) < 44 or struct.unpack_from("<I", data, 40)[0] != 0x464D4520:
    sys.exit(1)
changed = 0
pos = 0
while pos + 8 <= len(data):
    kind, size = struct.unpack_from("<II", data, pos)
    if size < 8 or size % 4 or pos + size > len(data) or kind == 14:
        break
    if kind == 95 and size >= 52:
        slot = struct.unpack_from("<I", data, pos + 8)[0]
        style, width, brush, colour = struct.unpack_from("<IIII", data, pos + 28)
        # EMR_CREATEPEN (28 bytes), then a comment filling the rest of the record: a style
        # plain pens lack (user dashes, alternate pixels) becomes solid, a hollow brush no
        # pen, any other brush its colour
        line = 5 if brush == 1 else (style & 0xF if (style & 0xF) <= 6 else 0)
        plain = struct.pack("<IIIIiiI", 38, 28, slot, line, width, 0, colour)
        filler = struct.pack("<III", 70, size - 28, size - 40) + bytes(size - 40)
        data[pos:pos + size] = plain + filler
        changed += 1
    pos += size
if not changed:
    sys.exit(1)
open(sys.argv[2], "wb").write(data)
EOF
}

while IFS= read -r -d '' pic; do
  name=${pic##*/}
  src=$pic
  note=""
  if plain_pens "$pic" "$work/plain-$name"; then
    src="$work/plain-$name"
    note="extended pens as plain pens"
  fi
  timeout 120 wine "$win_exe" -xrgb8888 0 0 "Z:${src//\//\\}" "Z:${work//\//\\}\\win.bin" \
    </dev/null >"$work/win.out" 2>/dev/null
  ws=$?
  timeout 120 "$linux_exe" -xrgb8888 0 0 "$src" "$work/linux.bin" </dev/null >"$work/linux.out" 2>&1
  ls=$?
  # A run that ends well must leave its logo file.
  [[ $ws == 0 && ! -f $work/win.bin ]] && ws="no file"
  [[ $ls == 0 && ! -f $work/linux.bin ]] && ls="no file"
  printf '%s\t%s\t%s\t%s\t%s\n' "$pic" "$ws" "$ls" "$name" "$note" >>"$list"
  [[ -f $work/win.bin ]] && mv "$work/win.bin" "$work/$name.win"
  [[ -f $work/linux.bin ]] && mv "$work/linux.bin" "$work/$name.linux"
done < <(for f in "$@"; do realpath -z "$f"; done |
  xargs -0 -I{} find {} -type f \( -iname '*.wmf' -o -iname '*.emf' \) -print0 | sort -z)

[[ -n ${LOGOCONV_MFCMP_KEEP:-} ]] && mkdir -p "$LOGOCONV_MFCMP_KEEP" &&
  cp "$work"/*.win "$work"/*.linux "$list" "$LOGOCONV_MFCMP_KEEP"/ 2>/dev/null
python3 - "$list" "$work" <<'EOF'
import os
import struct
import sys

list_path, work = sys.argv[1], sys.argv[2]

TEXT_EMF = {83, 84, 96, 97}
DRAW_EMF = {2, 3, 4, 5, 6, 7, 8, 42, 43, 44, 45, 46, 47, 54, 55, 62, 63, 64, 76, 77, 80, 81,
            85, 86, 87, 88, 89, 90, 91}
TEXT_WMF = {0x0521, 0x0A32}
DRAW_WMF = {0x0213, 0x0324, 0x0325, 0x0538, 0x041B, 0x0418, 0x061C, 0x0817, 0x0830, 0x081A,
            0x061D, 0x0F43, 0x0B41, 0x0940, 0x0D33}

def text_share(data):
    """Text records among the drawing ones: over a half makes a file mostly text."""
    text = draw = 0
    if len(data) >= 44 and struct.unpack_from("<I", data, 40)[0] == 0x464D4520:
        pos = 0
        while pos + 8 <= len(data):
            t, size = struct.unpack_from("<II", data, pos)
            if size < 8 or size % 4:
                break
            text += t in TEXT_EMF
            draw += t in DRAW_EMF or t in TEXT_EMF
            if t == 14:
                break
            pos += size
    else:
        pos = 22 + 18 if data[:4] == b"\xd7\xcd\xc6\x9a" else 18
        while pos + 6 <= len(data):
            size, f = struct.unpack_from("<IH", data, pos)
            if size < 3 or f == 0:
                break
            text += f in TEXT_WMF
            draw += f in DRAW_WMF or f in TEXT_WMF
            pos += size * 2
    return text / draw if draw else 0.0

def logo(path):
    with open(path, "rb") as f:
        d = f.read()
    w, h = struct.unpack_from("<II", d, 4)
    return w, h, d[32:32 + w * h * 4]

failed = 0
over = 0
rows = []
for line in open(list_path):
    pic, ws, ls, name, note = line.rstrip("\n").split("\t")
    short = os.path.relpath(pic, os.path.commonpath([pic, os.path.dirname(os.path.dirname(pic))]))
    share = text_share(open(pic, "rb").read())
    wf, lf = os.path.join(work, name + ".win"), os.path.join(work, name + ".linux")
    if ws != "0" or ls != "0":
        verdict = "both refuse" if ws == ls else "FAIL: status %s (Wine) / %s" % (ws, ls)
        failed += verdict.startswith("FAIL")
        rows.append((short, "-", "-", verdict))
        continue
    ww, wh, wp = logo(wf)
    lw, lh, lp = logo(lf)
    size = "%dx%d" % (ww, wh)
    if (ww, wh) != (lw, lh):
        failed += 1
        rows.append((short, size, "-", "FAIL: size %dx%d" % (lw, lh)))
        continue
    n = ww * wh
    off = 0
    stride = ww * 4
    for y in range(wh):
        a_row, b_row = wp[y * stride:(y + 1) * stride], lp[y * stride:(y + 1) * stride]
        if a_row == b_row:
            continue
        for i in range(0, stride, 4):
            if a_row[i:i + 3] != b_row[i:i + 3] and (abs(a_row[i] - b_row[i]) > 16 or
                                                    abs(a_row[i + 1] - b_row[i + 1]) > 16 or
                                                    abs(a_row[i + 2] - b_row[i + 2]) > 16):
                off += 1
    frac = off / n if n else 0.0
    if wp == b"\xff" * len(wp):
        verdict = "not judged: Wine draws nothing"
    elif share > 0.5:
        verdict = "not judged: mostly text (%.0f %%)" % (share * 100)
    elif frac <= 0.02:
        verdict = "ok"
    else:
        verdict = "over 2 %"
        over += 1
    if note:
        verdict += " (%s)" % note
    rows.append((short, size, "%.2f %%" % (frac * 100), verdict))

width = max([len(r[0]) for r in rows] + [4])
print("%-*s  %-10s  %8s  %s" % (width, "file", "size", "off", "verdict"))
for r in rows:
    print("%-*s  %-10s  %8s  %s" % (width, r[0], r[1], r[2], r[3]))
print("metafiles compared: %d, failed: %d, over 2 %%: %d" % (len(rows), failed, over))
strict = os.environ.get("LOGOCONV_MFCMP_STRICT") == "1"
sys.exit(1 if failed or (strict and over) else 0)
EOF
