#!/usr/bin/env bash
# Prints the format manifest (src/picture/decoders/format_manifest.cpp) as tab-separated
# values, one row a line, in recognition order:
#   name  first-code  last-code  decoder  recognition-type  probe  fixtures  seeds  corpus
# The three folder columns are folder names separated by single spaces (fixtures under
# tests/fixtures/, seeds under fuzz/seeds/, corpus under the public picture corpus).
# Exits 1 when a row is out of the shape that file gives.
set -euo pipefail
manifest="$(cd "$(dirname "$0")/.." && pwd)/src/picture/decoders/format_manifest.cpp"
code='(CXIMAGE_FORMAT_[A-Z0-9_]+)'
ident='([A-Za-z0-9_]+)'
folders='"([a-z0-9_ ]*)"'
shape="^ *LOGOCONV_FORMAT\\(\"([a-z0-9_]+)\", $code, $code, $ident, $code, $ident, $folders, $folders, $folders\\),\$"
rows=$(grep -E '^ *LOGOCONV_FORMAT\("' "$manifest" || true)
parsed=$(printf '%s\n' "$rows" | sed -nE "s/$shape/\\1\t\\2\t\\3\t\\4\t\\5\t\\6\t\\7\t\\8\t\\9/p")
if [ -z "$rows" ] || [ "$(printf '%s\n' "$rows" | wc -l)" != "$(printf '%s\n' "$parsed" | wc -l)" ]; then
  echo "format manifest: a row out of shape in $manifest" >&2
  exit 1
fi
printf '%s\n' "$parsed"
