#!/usr/bin/env bash
# Converts every picture below the given folders with two logoconv executables, in all four
# modes, and reports any logo file, exit status or message that differs between them.
# Usage: scripts/compare-outputs.sh OLD_EXE NEW_EXE FOLDER...   (pictures are named by their
# absolute paths: relative ones would resolve next to each executable)
# Prints one line per difference and a closing count; exits 1 when anything differs.
set -uo pipefail
old=$1 new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
modes=("-rgb565" "-rgb565 -minsize" "-rgb888" "-xrgb8888")
same=0 differ=0
while IFS= read -r -d '' pic; do
  for mode in "${modes[@]}"; do
    # shellcheck disable=SC2086
    o=$(timeout 60 "$old" $mode 3 5 "$pic" "$work/old.bin" 2>&1 </dev/null); os=$?
    # shellcheck disable=SC2086
    n=$(timeout 60 "$new" $mode 3 5 "$pic" "$work/new.bin" 2>&1 </dev/null); ns=$?
    if [[ $os != "$ns" || $o != "$n" ]] ||
      { [[ $os == 0 ]] && ! cmp -s "$work/old.bin" "$work/new.bin"; }; then
      echo "differs: $mode $pic (status $os/$ns)"
      differ=$((differ + 1))
    else
      same=$((same + 1))
    fi
    rm -f "$work/old.bin" "$work/new.bin"
  done
done < <(for f in "$@"; do realpath -z "$f"; done | xargs -0 -I{} find {} -type f -print0 | sort -z)
echo "$same conversions identical, $differ differ"
[[ $differ == 0 ]]
