#!/usr/bin/env bash
# Runs .clusterfuzzlite/build.sh here as a continuous fuzzing service runs it (temporary
# $SRC, $WORK and $OUT; clang; AddressSanitizer flags with fuzzer-no-link;
# LIB_FUZZING_ENGINE=-fsanitize=fuzzer), checks what lands in $OUT and runs each fuzzer on
# its seed zip and a few hundred inputs more. Exits 1 on the first fault.
# Usage: check-fuzz-service-build.sh [--keep]   (--keep leaves the folders and prints where)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = --keep ] && keep=1
runs=${LOGOCONV_SERVICE_RUNS:-300}
"$root/scripts/deps.sh" test

tmp=$(mktemp -d)
[ "$keep" = 1 ] && echo "folders in $tmp" || trap 'rm -rf "$tmp"' EXIT
export SRC="$tmp/src" WORK="$tmp/work" OUT="$tmp/out"
mkdir -p "$SRC" "$WORK" "$OUT"
ln -s "$root" "$SRC/logoconv"
cp "$root/.clusterfuzzlite/build.sh" "$SRC/build.sh"
export CC=clang CXX=clang++ SANITIZER=address FUZZING_ENGINE=libfuzzer
export CFLAGS="-O1 -fno-omit-frame-pointer -gline-tables-only -fsanitize=address \
-fsanitize-address-use-after-scope -fsanitize=fuzzer-no-link"
export CXXFLAGS="$CFLAGS"
export LIB_FUZZING_ENGINE=-fsanitize=fuzzer
# The service compiles from scratch; here ccache spares the repeated builds.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

echo "== build.sh"
(cd "$SRC/logoconv" && bash "$SRC/build.sh") >"$tmp/build.log" 2>&1 || {
  tail -n 40 "$tmp/build.log" >&2
  exit 1
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
entries=(loader inspect png_differential)
mapfile -t -O 3 entries < <(bash "$root/scripts/formats.sh" | cut -f1)
echo "== what is in \$OUT"
for entry in "${entries[@]}"; do
  name="fuzz_$entry"
  [ -x "$OUT/$name" ] || fail "$name missing"
  [ -s "$OUT/${name}_seed_corpus.zip" ] || fail "${name}_seed_corpus.zip missing"
  grep -qx 'max_len = 65536' "$OUT/$name.options" || fail "$name.options"
  if [ -f "$root/fuzz/dict/$entry.dict" ] || [ "$entry" = loader ] ||
    [ "$entry" = png_differential ]; then
    [ -s "$OUT/$name.dict" ] || fail "$name.dict missing"
  fi
  # Every library past the C and C++ runtimes must come from $OUT/lib, as it will where the
  # service runs the entry.
  outside=$(ldd "$OUT/$name" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' |
    grep -vE '/(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s)\.so' |
    grep -v "^$OUT/lib/" || true)
  [ -z "$outside" ] || fail "$name loads libraries outside \$OUT/lib: $outside"
  seeds=$(unzip -Z1 "$OUT/${name}_seed_corpus.zip" | grep -vc '/$')
  printf '%-24s %5d seeds  %s\n' "$name" "$seeds" "$(ls "$OUT/$name".* | xargs -n1 basename | tr '\n' ' ')"
done

echo "== each fuzzer on its seeds and $runs inputs more"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
for entry in "${entries[@]}"; do
  name="fuzz_$entry"
  corpus="$WORK/run/$name"
  mkdir -p "$corpus"
  unzip -q -o "$OUT/${name}_seed_corpus.zip" -d "$corpus"
  seeds=$(find "$corpus" -type f | wc -l)
  options=()
  [ -f "$OUT/$name.dict" ] && options+=("-dict=$OUT/$name.dict")
  (cd "$OUT" && "./$name" "$corpus" -runs=$((seeds + runs)) -max_len=65536 -timeout=25 \
    -rss_limit_mb=2560 -print_final_stats=1 "${options[@]}") >"$tmp/$name.log" 2>&1 || {
    tail -n 30 "$tmp/$name.log" >&2
    fail "$name stopped on an input"
  }
  executed=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$tmp/$name.log")
  printf '%-24s %6s inputs run\n' "$name" "$executed"
done
echo "== the service build checks out"
