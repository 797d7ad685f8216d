#!/usr/bin/env bash
# Builds logoconv.exe (scripts/build-windows.sh) and runs the end-to-end cases against it
# under Wine, headless: the shared list tests/e2e/cases.tsv, the Windows path cases of
# tests/e2e/windows_cases.tsv, and the file attribute cases below.
#
# Usage: scripts/test-windows.sh [build folder]   (default: build-windows in the tree)
# Without a display the message box of the dithered mode returns at once; with one it
# would wait for a click, so the display is taken away here and never replaced.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/build-windows}"
START=$(date +%s)

"$ROOT/scripts/build-windows.sh" "$OUT" || { echo "0 passed, 1 failed"; exit 1; }
EXE="$(cd "$OUT" && pwd)/logoconv.exe"

if ! command -v wine >/dev/null ||
  [[ $(dpkg-query -W -f='${Status}' wine64 2>/dev/null) != 'install ok installed' ]]; then
  step=$(date +%s)
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine wine64 \
    >"$OUT/apt-wine.log" 2>&1 || { cat "$OUT/apt-wine.log"; exit 1; }
  echo "[test-windows] wine installed in $(($(date +%s) - step)) s"
fi

unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and their installers would be asked for.
export WINEDLLOVERRIDES="mscoree=;mshtml="
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/logoconv-wine.XXXXXX")"
export WINEPREFIX
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/logoconv-attr.XXXXXX")"
finish() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$WINEPREFIX" "$SCRATCH"
}
trap finish EXIT
trap 'exit 130' INT TERM

step=$(date +%s)
wine wineboot --init >"$OUT/wineboot.log" 2>&1
# One server for every run, instead of one started and stopped per run.
wineserver -p
echo "[test-windows] wine prefix ready in $(($(date +%s) - step)) s"

passed=0
failed=0
skipped=0
CLOSING_LINE='^([0-9]+) passed, ([0-9]+) failed(, ([0-9]+) skipped)?$'

# Runs one list through the shared runner and adds up its closing line.
run_list() {
  local list=$1 log="$SCRATCH/run.log" counts
  LOGOCONV_E2E_CASES="$list" LOGOCONV_E2E_RUNNER=wine LOGOCONV_E2E_STYLE=windows \
    bash "$ROOT/tests/e2e/run_e2e.sh" "$EXE" | tee "$log" | grep -Ev "$CLOSING_LINE"
  counts=$(tail -1 "$log")
  if [[ $counts =~ $CLOSING_LINE ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    skipped=$((skipped + ${BASH_REMATCH[4]:-0}))
  else
    echo "FAIL $(basename "$list"): the runner ended without its closing line"
    failed=$((failed + 1))
  fi
}

step=$(date +%s)
run_list "$ROOT/tests/e2e/cases.tsv"
run_list "$ROOT/tests/e2e/windows_cases.tsv"

# --- File attributes, set and read as Windows programs do, through Wine's cmd attrib ---
FIXTURES="$ROOT/tests/fixtures/e2e"
OLD_CONTENT='old destination content'

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# The attribute letters that attrib shows for a path, e.g. "AR" ("" for none).
attributes() {
  wine cmd /c attrib "$(winpath "$1")" 2>/dev/null | tr -d '\r' | head -1 |
    sed 's/ *Z:.*$//' | tr -d ' '
}

# attr_case NAME PROBLEMS: records a case as passed when no problem was found.
attr_case() {
  local name=$1 problems=$2
  if [[ -z $problems ]]; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name:$problems"
    failed=$((failed + 1))
  fi
}

# run_tool DIR ARGS...: runs the program, leaving status, output and error in DIR.
run_tool() {
  local dir=$1
  shift
  (cd "$dir" && wine "$EXE" "$@") </dev/null >"$dir.out" 2>"$dir.err"
  echo $? >"$dir.status"
  sed -i 's/\r$//' "$dir.out"
}

# A read-only destination is replaced and loses its read-only attribute.
t="$SCRATCH/read_only_destination"
mkdir -p "$t"
printf '%s\n' "$OLD_CONTENT" >"$t/out.bin"
wine cmd /c attrib +r "$(winpath "$t/out.bin")" >/dev/null 2>&1
problems=""
[[ $(attributes "$t/out.bin") == *R* ]] || problems+=" attrib +r did not take;"
run_tool "$t" -rgb565 -minsize 10 20 "$FIXTURES/rgbw.png" "$t/out.bin"
[[ $(cat "$t.status") == 0 ]] || problems+=" exit status $(cat "$t.status");"
[[ ! -s "$t.out" ]] || problems+=" printed: $(cat "$t.out");"
cmp -s "$t/out.bin" "$FIXTURES/expected/rgbw_565_10_20.bin" || problems+=" wrong logo file;"
[[ $(attributes "$t/out.bin") != *R* ]] || problems+=" still read-only;"
attr_case read_only_destination_is_replaced_and_writable "$problems"

# A hidden destination folder marked read-only keeps hidden and loses read-only (the
# attributes AND 0x3E), then cannot be opened as a file. Wine's attrib does not mark
# folders read-only; a folder without write permission is what Wine shows as read-only.
t="$SCRATCH/read_only_folder_destination"
mkdir -p "$t/d"
wine cmd /c attrib +h "$(winpath "$t/d")" >/dev/null 2>&1
chmod a-w "$t/d"
problems=""
[[ $(attributes "$t/d") == HR ]] || problems+=" the folder shows '$(attributes "$t/d")', not HR;"
run_tool "$t" 0 0 "$FIXTURES/rgbw.png" "$t/d"
[[ $(cat "$t.status") == 251 ]] || problems+=" exit status $(cat "$t.status");"
[[ $(cat "$t.out") == "cannot open dstfile!" ]] || problems+=" printed: $(cat "$t.out");"
[[ -d "$t/d" && -z $(ls -A "$t/d") ]] || problems+=" the folder changed;"
[[ $(attributes "$t/d") == H ]] || problems+=" the folder shows '$(attributes "$t/d")', not H;"
attr_case read_only_folder_destination_cleared_then_refused "$problems"

# A picture that fails to load leaves a read-only destination as it was, mark included.
t="$SCRATCH/bad_picture_read_only_destination"
mkdir -p "$t"
printf '%s\n' "$OLD_CONTENT" >"$t/out.bin"
wine cmd /c attrib +r "$(winpath "$t/out.bin")" >/dev/null 2>&1
problems=""
run_tool "$t" 0 0 "$FIXTURES/bad.png" "$t/out.bin"
[[ $(cat "$t.status") == 252 ]] || problems+=" exit status $(cat "$t.status");"
[[ $(cat "$t.out") == "add picture error!" ]] || problems+=" printed: $(cat "$t.out");"
[[ $(cat "$t/out.bin") == "$OLD_CONTENT" ]] || problems+=" the destination changed;"
[[ $(attributes "$t/out.bin") == *R* ]] || problems+=" lost its read-only attribute;"
attr_case bad_picture_keeps_read_only_destination "$problems"

# A usage error touches nothing: a hidden read-only destination keeps both marks.
t="$SCRATCH/usage_error"
mkdir -p "$t"
printf '%s\n' "$OLD_CONTENT" >"$t/out.bin"
# Wine's attrib takes one attribute a call.
wine cmd /c attrib +h "$(winpath "$t/out.bin")" >/dev/null 2>&1
wine cmd /c attrib +r "$(winpath "$t/out.bin")" >/dev/null 2>&1
problems=""
run_tool "$t" 0 0 "$t/missing.png" "$t/out.bin"
[[ $(cat "$t.status") == 253 ]] || problems+=" exit status $(cat "$t.status");"
[[ $(head -1 "$t.out") == "file not found: $(winpath "$t/missing.png" | cut -c3-)" ]] ||
  problems+=" printed: $(head -1 "$t.out");"
[[ $(cat "$t/out.bin") == "$OLD_CONTENT" ]] || problems+=" the destination changed;"
[[ $(attributes "$t/out.bin") == AHR ]] || problems+=" shows '$(attributes "$t/out.bin")', not AHR;"
attr_case usage_error_leaves_destination_attributes "$problems"

# libjpeg's memory cap, which a 32-bit long must still hold as a positive number.
t="$SCRATCH/jpeg_cap_check"
problems=""
wine "$(cd "$OUT" && pwd)/jpeg_cap_check.exe" </dev/null 2>/dev/null | tr -d '\r' >"$t.out"
status=${PIPESTATUS[0]}
[[ $status == 0 ]] || problems+=" exit status $status: $(grep -v '^pass' "$t.out" | tr '\n' ' ');"
attr_case jpeg_memory_cap_holds_in_a_32_bit_long "$problems"

# Metafiles: every corpus WMF and EMF drawn by GDI (logoconv.exe under Wine) and by the Linux
# player (a release build of logoconv for this machine), compared pixel by pixel; the
# per-file table is printed. Skipped when the public corpus is absent.
CORPUS="${LOGOCONV_CORPUS_DIR:-$ROOT/../shared/corpus}"
if [[ -d $CORPUS/wmf || -d $CORPUS/emf ]]; then
  linux_build="$OUT/linux-player"
  if cmake -S "$ROOT" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_TESTS=OFF \
    >"$OUT/linux-player.log" 2>&1 &&
    cmake --build "$linux_build" --target logoconv -j2 >>"$OUT/linux-player.log" 2>&1; then
    folders=()
    for f in wmf emf; do [[ -d $CORPUS/$f ]] && folders+=("$CORPUS/$f"); done
    if "$ROOT/scripts/compare-metafiles.sh" "$EXE" "$linux_build/logoconv" "${folders[@]}" \
      >"$SCRATCH/metafiles.txt" 2>&1; then
      problems=""
    else
      problems=" $(tail -1 "$SCRATCH/metafiles.txt")"
    fi
    cat "$SCRATCH/metafiles.txt"
  else
    problems=" the Linux build failed (see $OUT/linux-player.log)"
  fi
  attr_case metafiles_drawn_as_gdi_draws_them "$problems"
else
  echo "SKIP metafiles_drawn_as_gdi_draws_them: no corpus at $CORPUS"
  skipped=$((skipped + 1))
fi

echo "[test-windows] cases ran in $(($(date +%s) - step)) s; total $(($(date +%s) - START)) s"
if ((skipped)); then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[[ $failed -eq 0 && $passed -gt 0 ]]
