#!/usr/bin/env bash
# Installs what is missing, builds with -Werror, AddressSanitizer and UBSan, runs every test,
# replays the committed fuzz corpora and the seeds (and the public picture corpus when it is
# there) and, with clang at hand, runs a short instrumented fuzz campaign.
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

echo "== fuzz corpora and seeds replayed under the sanitizers"
# Each entry's committed corpus, fuzz/corpus/ENTRY, through that entry's plain driver.
for corpus_dir in "$root"/fuzz/corpus/*/; do
  entry=$(basename "$corpus_dir")
  printf '%-18s' "$entry"
  "$build/fuzz_${entry}_replay" "$corpus_dir" 2>/dev/null
done
"$build/fuzz_loader_replay" "$root/fuzz/seeds" "$root/tests/fixtures" 2>/dev/null
"$build/fuzz_inspect_replay" "$root/fuzz/seeds-inspect" "$root/tests/fixtures/e2e/expected" 2>/dev/null
# The PNG fast path against libpng alone on every PNG at hand: any difference aborts.
"$build/fuzz_png_differential_replay" "$root/fuzz/seeds/png" 2>/dev/null
if [ -d "$corpus" ]; then
  "$build/fuzz_loader_replay" "$corpus" 2>/dev/null
  "$build/fuzz_png_differential_replay" "$corpus/png" 2>/dev/null
else
  echo "corpus folder $corpus absent: skipped"
fi

# A short instrumented campaign (scripts/fuzz-campaign.sh): half the time for the loader,
# half shared by the decoder families, a third for logoinspect, a sixth for the PNG fast path
# against libpng; a finding fails the script.
if command -v clang++ >/dev/null 2>&1 && [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz run"
  campaign=("$root/scripts/fuzz-campaign.sh" --build "$root/build-fuzz")
  "${campaign[@]}" --build-only loader decoders inspect png_differential
  "${campaign[@]}" --no-build --seconds $((fuzz_seconds / 2 + 1)) loader
  "${campaign[@]}" --no-build --total $((fuzz_seconds / 2 + 1)) decoders
  "${campaign[@]}" --no-build --seconds $((fuzz_seconds / 3 + 1)) inspect
  "${campaign[@]}" --no-build --seconds $((fuzz_seconds / 6 + 1)) png_differential
fi
echo "== all checks passed"
