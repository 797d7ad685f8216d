#!/usr/bin/env bash
# Executions per CPU second of each fuzz entry on its committed corpus (fuzz/corpus/ENTRY,
# copied, so that the run adds nothing to it), in the instrumented build of
# scripts/fuzz-campaign.sh. The CPU time is the fuzzer's own (user and system), so the figure
# holds on a busy machine; the executions and coverage are libFuzzer's.
# Usage: fuzz-speed.sh [ENTRY...] [--seconds N] [--build DIR]   (default: every entry, 20 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=20
entries=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) entries+=("$1"); shift ;;
  esac
done
[ ${#entries[@]} -eq 0 ] && mapfile -t entries < <(ls "$root/fuzz/corpus")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-18s %10s %8s %12s %6s\n' entry executions "CPU s" "exec/CPU s" cov
for entry in "${entries[@]}"; do
  rm -rf "$tmp/corpus"
  cp -r "$root/fuzz/corpus/$entry" "$tmp/corpus"
  /usr/bin/time -f '%U %S' -o "$tmp/time" "$build/fuzz_$entry" "$tmp/corpus" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 >"$tmp/log" 2>&1 || true
  runs=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$tmp/log")
  cov=$(grep -aoE 'cov: [0-9]+' "$tmp/log" | tail -n 1 | cut -d' ' -f2)
  cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$tmp/time")
  rate=$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? r / c : 0) }')
  printf '%-18s %10s %8s %12s %6s\n' "$entry" "${runs:-?}" "$cpu" "$rate" "${cov:-?}"
done
