#!/usr/bin/env bash
# Fails when a folder under src/ includes a folder on a higher floor, or one beside it.
# The floors, bottom up: base (checked sizes, byte order), platform, picture, logofile,
# convert, then the two programs cli and logoinspect, which never include each other. An include only ever points down, so the
# folder graph can have no cycle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
declare -A floor=([base]=0 [platform]=1 [picture]=2 [logofile]=3 [convert]=4 [cli]=5 [logoinspect]=5)
bad=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$rest")
  from=$(sed -E 's|^src/([^/]+)/.*|\1|' <<<"$file")
  [[ -n ${floor[$from]+x} && -n ${floor[$target]+x} ]] || continue
  [[ $from == "$target" ]] && continue
  if ((floor[$target] >= floor[$from])); then
    echo "$file:$line: $from includes $target, which is not below it"
    bad=1
  fi
done < <(cd "$root" && grep -rnE '^\s*#\s*include "[^/"]+/' src)
if ((bad)); then
  echo "floors: upward includes found (base <- platform <- picture <- logofile <- convert <- cli, logoinspect)"
  exit 1
fi
echo "floors: every include points down"
