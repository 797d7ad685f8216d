#!/usr/bin/env bash
# Installs what is missing, builds with -Werror, AddressSanitizer and UBSan, runs every test,
# replays the fuzz seeds (and the public picture corpus when it is there) and, with clang at
# hand, runs a short fuzz run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
corpus="${LOGOCONV_CORPUS_DIR:-$root/../shared/corpus}"
fuzz_seconds="${LOGOCONV_FUZZ_SECONDS:-60}"
jobs=$(nproc)

"$root/scripts/deps.sh" test

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== floors"
"$root/scripts/check-floors.sh"

echo "== build (sanitizers, -Werror)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DLOGOCONV_SANITIZE=ON -DLOGOCONV_WERROR=ON -DLOGOCONV_CORPUS_DIR="$corpus" >/dev/null
cmake --build "$build" -j"$jobs"

echo "== tests"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

echo "== fuzz seeds replayed under the sanitizers"
"$build/fuzz_loader_replay" "$root/fuzz/seeds" "$root/tests/fixtures" 2>/dev/null
"$build/fuzz_inspect_replay" "$root/fuzz/seeds-inspect" "$root/tests/fixtures/e2e/expected" 2>/dev/null
if [ -d "$corpus" ]; then
  "$build/fuzz_loader_replay" "$corpus" 2>/dev/null
else
  echo "corpus folder $corpus absent: skipped"
fi

# fuzz ENTRY SECONDS SEED_FOLDER...: a bounded libFuzzer run; a fault fails the script.
fuzz() {
  local entry=$1 seconds=$2
  shift 2
  local work
  work=$(mktemp -d)
  for seeds in "$@"; do cp -r "$seeds/." "$work/"; done
  mkdir -p "$fbuild/crashes"
  "$fbuild/fuzz_$entry" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$fbuild/crashes/$entry-" \
    2>"$fbuild/fuzz-$entry.log" \
    || { tail -n 60 "$fbuild/fuzz-$entry.log"; echo "fuzzing $entry found a fault: see $fbuild/crashes"; rm -rf "$work"; exit 1; }
  rm -rf "$work"
  echo "fuzz_$entry: $(grep -E "stat::number_of_executed_units" "$fbuild/fuzz-$entry.log" | awk '{print $2}') inputs in ${seconds}s"
}

if command -v clang++ >/dev/null 2>&1 && [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz run"
  fbuild="$root/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fbuild" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DLOGOCONV_SANITIZE=ON -DLOGOCONV_FUZZ=ON \
    -DLOGOCONV_TESTS=OFF >/dev/null
  cmake --build "$fbuild" -j"$jobs" --target fuzz_loader fuzz_inspect
  fuzz loader "$fuzz_seconds" "$root/fuzz/seeds"
  fuzz inspect $((fuzz_seconds / 3 + 1)) "$root/fuzz/seeds-inspect" "$root/tests/fixtures/e2e/expected"
fi
echo "== all checks passed"
