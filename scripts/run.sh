#!/usr/bin/env bash
# Builds a release of logoconv (installing what is missing) and runs it with the given
# arguments. Without arguments it converts the bundled sample picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DLOGOCONV_TESTS=OFF >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" --target logoconv logoinspect logoconv-metafile \
  >/dev/null
exe="$root/build-release/logoconv"
if [ $# -eq 0 ]; then
  mkdir -p "$root/out"
  set -- -rgb565 0 0 "$root/samples/logo.png" "$root/out/logo.bin"
  echo "logoconv $*"
  set +e
  "$exe" "$@"
  status=$?
  set -e
  [ $status -eq 0 ] && echo "wrote $root/out/logo.bin ($(stat -c %s "$root/out/logo.bin") bytes)"
  exit $status
fi
exec "$exe" "$@"
