#!/usr/bin/env bash
# A libFuzzer campaign, one run per fuzz entry, with the library instrumented for coverage.
#
# Usage: fuzz-campaign.sh [FAMILY...] [--seconds N | --total N | --cpu FAMILY=N,...] [--build DIR]
#                         [--no-build | --build-only] [--merge-back]
#   FAMILY     loader (recognition by content over every decoder), inspect (logo files
#              through logoinspect's checks), a decoder family (bmp, jpeg, ico, ...: the rows
#              of the format manifest, scripts/formats.sh), or "decoders" for all of those.
#              png_differential runs the PNG fast path against libpng on the PNG inputs.
#              No family: every decoder family, loader, inspect and png_differential.
#   --seconds  fuzzing time of each family (default 120; 0 only gathers and merges)
#   --total    fuzzing time shared equally by the families given (at least 3 s each)
#   --cpu      CPU seconds of fuzzing per family (loader=3000,wmf=2000,...; the families not
#              named get --seconds of it): the fuzzer runs on until it has had them, however
#              busy the machine is, so that a campaign's size is the same on any machine
#   --build    the clang build folder (default build-fuzz); configured and built unless
#              --no-build; --build-only stops there
#   --merge-back  afterwards, merge what the run found into the committed corpus
#              fuzz/corpus/FAMILY, minimized again (libFuzzer's -merge=1 into an empty folder)
#
# Each family's working corpus is BUILD/campaign/FAMILY/corpus. It starts from the committed
# corpus fuzz/corpus/FAMILY and takes in the seeds, the fixtures and the public pictures of
# LOGOCONV_CORPUS_DIR (default ../shared/corpus, files up to 64 KiB; fuzzed from, but never
# merged back themselves, since they are not ours to commit) of the folders the
# family's manifest row names; the loader takes the decoder families' committed corpora
# instead of the pictures (merge them back first). fuzz/dict/FAMILY.dict is the
# family's dictionary; the loader takes all of them. A run that stops at a finding goes on
# with the time left. Findings (crash-, leak-, timeout-, oom- files) land in
# BUILD/campaign/FAMILY/findings; each one is to become a named fixture in
# tests/fixtures/FORMAT with its outcome pinned, and be fixed.
# Prints one line per family: wall and CPU seconds, executions, executions a second and per CPU
# second, coverage, corpus files, findings. Exits 1 when anything was found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=120
total=""
cpu_plan=""
do_build=1
merge_back=0
requested=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --total) total=$2; shift 2 ;;
    --cpu) cpu_plan=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --build-only) do_build=2; shift ;;
    --merge-back) merge_back=1; shift ;;
    -h | --help) sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) requested+=("$1"); shift ;;
  esac
done
case $build in /*) ;; *) build="$PWD/$build" ;; esac
pictures="${LOGOCONV_CORPUS_DIR:-$root/../shared/corpus}"

formats=$(bash "$root/scripts/formats.sh")
mapfile -t decoder_families < <(printf '%s\n' "$formats" | cut -f1)
families=()
[ ${#requested[@]} -eq 0 ] && requested=(decoders loader inspect png_differential)
for family in "${requested[@]}"; do
  if [ "$family" = decoders ]; then
    families+=("${decoder_families[@]}")
  elif [ "$family" = loader ] || [ "$family" = inspect ] || [ "$family" = png_differential ] ||
    printf '%s\n' "${decoder_families[@]}" | grep -qx "$family"; then
    families+=("$family")
  else
    echo "unknown family '$family' (known: loader inspect png_differential ${decoder_families[*]})" >&2
    exit 2
  fi
done
if [ -n "$total" ]; then
  seconds=$((total / ${#families[@]}))
  [ "$seconds" -lt 3 ] && seconds=3
fi

if [ "$do_build" != 0 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DLOGOCONV_SANITIZE=ON -DLOGOCONV_FUZZ=ON \
    -DLOGOCONV_TESTS=OFF >/dev/null
  targets=()
  for family in "${families[@]}"; do targets+=("fuzz_$family"); done
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
fi
[ "$do_build" = 2 ] && exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# A file's first 64 bytes, as a SHA-1: a public picture with a few bytes changed further on is
# still that picture, and is known by them.
first_bytes_sum() { head -c 64 "$1" | sha1sum | cut -d' ' -f1; }

# The seed, fixture and public picture folders of a decoder family, as its manifest row
# names them (columns 7, 8, 9).
family_folders() {
  local row f
  row=$(printf '%s\n' "$formats" | awk -F'\t' -v n="$1" '$1 == n')
  for f in $(printf '%s\n' "$row" | cut -f8); do echo "$root/fuzz/seeds/$f"; done
  for f in $(printf '%s\n' "$row" | cut -f7); do echo "$root/tests/fixtures/$f"; done
  for f in $(printf '%s\n' "$row" | cut -f9); do echo "$pictures/$f"; done
}

# What a family's working corpus takes in besides its committed corpus.
seed_folders() {
  local family
  case $1 in
    # The loader takes the family entries' committed corpora rather than the public pictures
    # themselves: they are already minimized, which keeps its own corpus small.
    loader)
      echo "$root/fuzz/seeds" "$root/tests/fixtures"
      for family in "${decoder_families[@]}"; do echo "$root/fuzz/corpus/$family"; done
      ;;
    inspect) echo "$root/fuzz/seeds-inspect" "$root/tests/fixtures/e2e/expected" ;;
    png_differential) family_folders png ;;
    *) family_folders "$1" ;;
  esac
}

# The dictionary of a family (for the loader, all of them in one file); empty for none.
dictionary() {
  local family=$1 work=$2
  if [ "$family" = loader ]; then
    if compgen -G "$root/fuzz/dict/*.dict" >/dev/null; then
      cat "$root"/fuzz/dict/*.dict >"$work/all.dict"
      echo "$work/all.dict"
    fi
  elif [ "$family" = png_differential ]; then
    echo "$root/fuzz/dict/png.dict"
  elif [ -f "$root/fuzz/dict/$family.dict" ]; then
    echo "$root/fuzz/dict/$family.dict"
  fi
}

# cpu_now: CPU seconds used by the finished child processes so far (user and system).
# "times" runs in this shell, not in a command substitution, which would count its own.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
children_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] }
                  printf "%d", t }' "$cpu_file")
}

found_any=0
report=()
for family in "${families[@]}"; do
  exe="$build/fuzz_$family"
  if [ ! -x "$exe" ]; then
    echo "no $exe: build it first (drop --no-build)" >&2
    exit 2
  fi
  work="$build/campaign/$family"
  committed="$root/fuzz/corpus/$family"
  mkdir -p "$work/corpus" "$work/findings" "$committed"
  : >"$work/public.sha1"
  : >"$work/public.prefix"
  for folder in "$committed" $(seed_folders "$family"); do
    [ -d "$folder" ] || continue
    # Flattened: libFuzzer reads one level of files.
    # Named by content, so that a file taken in twice is kept once.
    find "$folder" -type f -size -65537c ! -name outcomes.tsv -print0 | xargs -0 -r sha1sum |
      while read -r sum f; do
        cp -n "$f" "$work/corpus/seed-${sum:0:16}"
        # The public pictures are fuzzed from, never committed: they are not ours to copy.
        # Their first 64 bytes are kept too, to know a mutated copy of one when it comes back.
        case $f in "$pictures"/*)
          echo "$sum" >>"$work/public.sha1"
          first_bytes_sum "$f" >>"$work/public.prefix"
          ;;
        esac
      done
  done
  if [ "$family" = loader ] && [ -d "$pictures" ]; then
    # The loader is not fuzzed from the public pictures, but its working corpus may hold
    # mutated copies of them that came in through the families' corpora before those were
    # cleaned: they are kept out of its committed corpus all the same.
    find "$pictures" -type f -size -65537c -print0 |
      while IFS= read -r -d '' f; do first_bytes_sum "$f"; done >>"$work/public.prefix"
  fi
  dict=$(dictionary "$family" "$work")
  before=$(find "$work/findings" -type f | wc -l)
  executions=0
  coverage=0
  # The CPU seconds this family is to have, when the plan names them.
  cpu_target=""
  if [ -n "$cpu_plan" ]; then
    cpu_target=$(printf '%s\n' "${cpu_plan//,/$'\n'}" | awk -F= -v f="$family" '$1 == f { print $2 }')
    [ -z "$cpu_target" ] && cpu_target=$seconds
  fi
  left=${cpu_target:-$seconds}
  elapsed=0
  children_cpu
  cpu_before=$cpu_now
  runs=0
  : >"$work/last.log"
  while [ "$left" -gt 0 ] && [ "$runs" -lt 50 ]; do
    runs=$((runs + 1))
    start=$(date +%s)
    status=0
    nice -n 10 "$exe" "$work/corpus" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/findings/" \
      ${dict:+-dict="$dict"} 2>"$work/run.log" || status=$?
    cat "$work/run.log" >>"$work/last.log"
    ran=$(grep -aE '^stat::number_of_executed_units' "$work/run.log" | awk '{print $2}' | tail -n 1 || true)
    executions=$((executions + ${ran:-0}))
    cov=$(grep -aoE 'cov: [0-9]+' "$work/run.log" | tail -n 1 | awk '{print $2}' || true)
    [ -n "$cov" ] && [ "$cov" -gt "$coverage" ] && coverage=$cov
    took=$(($(date +%s) - start))
    elapsed=$((elapsed + took))
    # A finding stops libFuzzer; the rest of the time goes on from the grown corpus.
    if [ "$status" -ne 0 ]; then
      grep -aE '^(==[0-9]+==ERROR|SUMMARY|[^ ]*(crash|leak|timeout|oom)-)' "$work/run.log" |
        head -n 5 >&2 || true
    fi
    if [ -n "$cpu_target" ]; then
      # A run given the CPU seconds left as its wall time has had at most that many; on a
      # busy machine fewer, and the next run goes on with the rest.
      children_cpu
      left=$((cpu_target - (cpu_now - cpu_before)))
    else
      left=$((left - took))
      [ "$status" -eq 0 ] && break
    fi
  done
  findings=$(($(find "$work/findings" -type f | wc -l) - before))
  [ "$findings" -gt 0 ] && found_any=1
  rate=$((executions / (elapsed > 0 ? elapsed : 1)))
  # On a shared machine the fuzzer gets only part of a core: the rate per CPU second is what
  # a long campaign on a free core would see.
  children_cpu
  cpu=$((cpu_now - cpu_before))
  cpu_rate=$((executions / (cpu > 0 ? cpu : 1)))
  corpus=$(find "$work/corpus" -type f | wc -l)
  if [ "$merge_back" = 1 ]; then
    # Everything the committed corpus and the working corpus reach, in as few files as
    # libFuzzer finds; the files are named by their SHA-1, so a merge that finds nothing new
    # leaves the folder as it was.
    # The loader reaches every decoder, and merged by libFuzzer's features (edges with their
    # hit counts) it keeps thousands of files, many MB; merged by edges alone it keeps every
    # edge in a few hundred.
    merged="$work/merged"
    merge_by=()
    [ "$family" = loader ] && merge_by=(-use_counters=0)
    rm -rf "$merged"
    mkdir -p "$merged"
    nice -n 10 "$exe" -merge=1 "${merge_by[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$work/findings/" "$merged" "$committed" "$work/corpus" \
      >"$work/merge.log" 2>&1 || { tail -n 20 "$work/merge.log" >&2; exit 2; }
    # libFuzzer names merged files by their SHA-1: the public pictures themselves are left out,
    # and so are files that begin as one does (a picture with a few bytes changed is still
    # the picture).
    while read -r sum; do rm -f "$merged/$sum"; done <"$work/public.sha1"
    if [ -s "$work/public.prefix" ]; then
      for f in "$merged"/*; do
        [ -f "$f" ] || continue
        if grep -qxF "$(first_bytes_sum "$f")" "$work/public.prefix"; then rm -f "$f"; fi
      done
    fi
    rm -rf "$committed"
    mv "$merged" "$committed"
    corpus=$(find "$committed" -type f | wc -l)
  fi
  line=$(printf '%-16s %5ss %6s CPU s %11s executions %7s/s (%7s per CPU s)  coverage %5s  corpus %5s  findings %s' \
    "$family" "$elapsed" "$cpu" "$executions" "$rate" "$cpu_rate" "$coverage" "$corpus" "$findings")
  echo "$line"
  report+=("$line")
done

if [ ${#report[@]} -gt 1 ]; then
  echo "== campaign"
  printf '%s\n' "${report[@]}"
fi
if [ "$found_any" = 1 ]; then
  echo "findings in $build/campaign/*/findings: make each a named fixture with its outcome pinned"
  exit 1
fi
