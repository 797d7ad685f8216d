#!/usr/bin/env bash
# The bash completion of logoconv and logoinspect: each line typed gives exactly these
# words, in a folder with a few pictures, other files and a sub-folder.
#
# Usage: tests/completion_test.sh [COMPLETIONS_FOLDER]   (default: completions/ in the tree)
# Ends with the line "N passed, N failed"; exits non-zero when a case failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/completions}
# shellcheck source=/dev/null
source "$folder/logoconv" && source "$folder/logoinspect" || {
  echo "cannot load the completions from $folder"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir pics && touch logo.PNG photo.jpg notes.txt out.bin
passed=0
failed=0

# complete 'LINE' 'WANT...': LINE is what was typed, the cursor at its end; words are
# split at blanks and, as bash does, around "=".
complete_line() {
  local line=$1 want=$2 got
  local -a words
  read -ra words <<<"${line//=/ = }"
  [[ $line == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  "_${words[0]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL '$line': got '$got', want '$want'"
  fi
}

pictures='logo.PNG photo.jpg pics'
everything='logo.PNG notes.txt out.bin photo.jpg pics'
complete_line 'logoconv ' '-minsize -rgb565 -rgb888 -xrgb8888'
complete_line 'logoconv -r' '-rgb565 -rgb888'
complete_line 'logoconv -RGB565 ' '-minsize'
complete_line 'logoconv -rgb565 -m' '-minsize'
complete_line 'logoconv -minsize ' ''
complete_line 'logoconv -rgb888 -minsize ' ''
complete_line 'logoconv 0 ' ''
complete_line 'logoconv 0 0 ' "$pictures"
complete_line 'logoconv -rgb565 -minsize 10 20 ' "$pictures"
complete_line 'logoconv -rgb565 -minsize 10 20 p' 'photo.jpg pics'
complete_line 'logoconv -xrgb8888 0 0 logo.PNG ' "$everything"
complete_line 'logoconv 0 0 logo.PNG out.bin ' ''
complete_line 'logoinspect ' "$everything"
complete_line 'logoinspect --s' '--scale --screen --side-by-side'
complete_line 'logoinspect --p' '--place --png'
complete_line 'logoinspect --png ' 'logo.PNG pics'
complete_line 'logoinspect --diff ' "$pictures"
complete_line 'logoinspect --diff=' "$pictures"
complete_line 'logoinspect --diff=ph' 'photo.jpg'
complete_line 'logoinspect --screen ' ''
complete_line 'logoinspect --place 1080x1920 ' "$pictures"
complete_line 'logoinspect --place=1080x1920 --' '--anchor --help --json --margin'
complete_line 'logoinspect --place 8x8 --anchor ' \
  'bottom bottom-left bottom-right center left right top top-left top-right'
complete_line 'logoinspect --place 8x8 --anchor=top-' 'top-left top-right'
complete_line 'logoinspect --place 8x8 --margin ' ''

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
