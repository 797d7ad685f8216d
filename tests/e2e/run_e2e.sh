#!/usr/bin/env bash
# Runs the end-to-end cases of cases.tsv against a built logoconv and compares exit
# status, standard output and written files with what each case expects.
#
# Usage: run_e2e.sh EXE [CASE_NAME...]      (no names: every case)
# Environment:
#   LOGOCONV_E2E_CASES   the case list (default: cases.tsv beside this script)
#   LOGOCONV_E2E_RUNNER  a command put before EXE, e.g. "wine"
#   LOGOCONV_E2E_STYLE   posix (default) or windows: how the tool writes the paths in its
#                        messages. In windows style a path shows with backslashes, and one
#                        inside the executable's folder with the drive Z: in front.
#
# Case list: one case a line, tab-separated: name, setup, arguments, exit status as the
# shell sees it, standard output, checks. "-" stands for an empty field; lines starting
# with # are comments. Setup and checks are ";"-separated items:
#   setup:  exe=DIR (run a copy of EXE placed in DIR)   cd=DIR (working folder, default {T})
#           copy=SRC>DST   dir=DIR   old=FILE (a small old file)   big=FILE (a 3000-byte one)
#           ro=FILE (take away every write permission)   only=STYLE (skip the case in the
#           other style: for what only one kind of system has, such as /dev/full)
#   checks: same=FILE>NAME (equal to expected/NAME of the fixtures)   absent=PATH
#           old=FILE (still the small old file)   files=DIR>a,b (exactly these entries)
# Arguments are split at spaces. Placeholders: {T} the case's own temporary folder, {F} the
# fixture folder, {X} the folder of the executable that runs (ending with /), {EXE} its
# path. In the expected output "\n" ends a line, every line (the last too) gets a line end,
# {USAGE} stands for the seven usage lines and <PATH> for a path as the tool writes it.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cases_file=${LOGOCONV_E2E_CASES:-$here/cases.tsv}
fixtures=$(cd "$here/../fixtures/e2e" && pwd)
runner=${LOGOCONV_E2E_RUNNER:-}
style=${LOGOCONV_E2E_STYLE:-posix}
old_content='old destination content'

if [ $# -lt 1 ]; then
  echo "usage: $0 EXE [CASE_NAME...]" >&2
  exit 2
fi
exe=$1
shift
case $exe in /*) ;; *) exe="$PWD/$exe" ;; esac
declare -A wanted=()
for name in "$@"; do wanted[$name]=1; done

passed=0
failed=0
skipped=0
declare -A seen=()

# The path as the tool shows it in a message.
native() {
  local p=$1
  if [ "$style" = windows ]; then
    case $p in "$xdir"*) p="Z:$p" ;; esac
    p=${p//\//\\}
  fi
  printf '%s' "$p"
}

usage_text() {
  printf '%s\n' "generate bootlogo pic" \
    "   usage: $(native "$run_exe") [format] [-minsize] x y srcFile dstFile" \
    "   format : bin file RGB format, support: -rgb565, -rgb888, -xrgb8888, default is -xrgb8888 " \
    "   -minsize : pic res has lower quarlity ,but take up less space,be available only in rgb565 format" \
    "   x y:   x, y coordinate of picture in screen" \
    "   srcFile: source picture file path" \
    "   dstFile: destination bin file path"
}

expand() {
  local s=$1
  s=${s//\{T\}/$tdir}
  s=${s//\{F\}/$fixtures}
  s=${s//\{X\}/$xdir}
  s=${s//\{EXE\}/$run_exe}
  printf '%s' "$s"
}

expected_stdout() {
  local field=$1 line rest out=""
  [ "$field" = - ] && return 0
  field=$(expand "$field")
  while [ -n "$field" ]; do
    line=${field%%\\n*}
    if [ "$line" = "$field" ]; then field=""; else field=${field#*\\n}; fi
    if [ "$line" = "{USAGE}" ]; then
      usage_text
      continue
    fi
    # <PATH> becomes the path as the tool writes it.
    while [[ $line == *"<"*">"* ]]; do
      rest=${line#*<}
      line="${line%%<*}$(native "${rest%%>*}")${rest#*>}"
    done
    printf '%s\n' "$line"
  done
}

run_case() {
  local name=$1 setup=$2 args=$3 want_status=$4 want_stdout=$5 checks=$6
  local item key value problems="" cwd out status
  tdir=$(mktemp -d)
  out=$(mktemp -d)
  run_exe=$exe
  xdir="$(dirname "$run_exe")/"
  cwd=$tdir

  if [[ $setup == *"only="* && ";$setup;" != *";only=$style;"* ]]; then
    rm -rf "$tdir" "$out"
    echo "skip $name (only in another style)"
    skipped=$((skipped + 1))
    return
  fi
  if [ "$setup" != - ]; then
    IFS=';' read -ra items <<<"$setup"
    for item in "${items[@]}"; do
      item=$(expand "$item")
      key=${item%%=*}
      value=${item#*=}
      case $key in
        exe) mkdir -p "$value" && cp "$exe" "$value/" && run_exe="$value/$(basename "$exe")" &&
          xdir="$value/" ;;
        cd) cwd=$value ;;
        copy) cp "${value%%>*}" "${value#*>}" ;;
        dir) mkdir -p "$value" ;;
        old) printf '%s\n' "$old_content" >"$value" ;;
        big) head -c 3000 /dev/zero | tr '\0' 'x' >"$value" ;;
        ro) chmod a-w "$value" ;;
        only) ;;
        *) problems+=" unknown setup item '$item';" ;;
      esac
    done
  fi

  local -a argv=()
  if [ "$args" != - ]; then read -ra argv <<<"$(expand "$args")"; fi
  (cd "$cwd" && $runner "$run_exe" "${argv[@]}") </dev/null >"$out/stdout" 2>"$out/stderr"
  status=$?
  [ "$style" = windows ] && sed -i 's/\r$//' "$out/stdout"

  if [ "$status" != "$want_status" ]; then
    problems+=" exit status $status, expected $want_status (standard error: $(head -c 600 "$out/stderr"));"
  fi
  expected_stdout "$want_stdout" >"$out/want"
  if ! cmp -s "$out/want" "$out/stdout"; then
    problems+=" standard output differs:"$'\n'"$(diff "$out/want" "$out/stdout")"$'\n'
  fi

  if [ "$checks" != - ]; then
    IFS=';' read -ra items <<<"$checks"
    for item in "${items[@]}"; do
      item=$(expand "$item")
      key=${item%%=*}
      value=${item#*=}
      case $key in
        same) cmp -s "${value%%>*}" "$fixtures/expected/${value#*>}" ||
          problems+=" ${value%%>*} is not expected/${value#*>};" ;;
        absent) [ ! -e "$value" ] || problems+=" $value exists;" ;;
        old) [ "$(cat "$value" 2>/dev/null)" = "$old_content" ] ||
          problems+=" $value lost its old content;" ;;
        files)
          local listing
          listing=$(cd "${value%%>*}" && ls -A | LC_ALL=C sort | paste -sd, -)
          [ "$listing" = "${value#*>}" ] ||
            problems+=" ${value%%>*} holds '$listing', expected '${value#*>}';" ;;
        *) problems+=" unknown check '$item';" ;;
      esac
    done
  fi

  chmod -R u+w "$tdir" 2>/dev/null
  rm -rf "$tdir" "$out"
  if [ -z "$problems" ]; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name:$problems"
    failed=$((failed + 1))
  fi
}

while IFS=$'\t' read -r name setup args status stdout checks; do
  case $name in '' | '#'*) continue ;; esac
  if [ ${#wanted[@]} -gt 0 ] && [ -z "${wanted[$name]:-}" ]; then continue; fi
  seen[$name]=1
  if [ -z "$checks" ]; then
    echo "FAIL $name: the case line has fewer than six fields"
    failed=$((failed + 1))
    continue
  fi
  run_case "$name" "$setup" "$args" "$status" "$stdout" "$checks"
done <"$cases_file"

for name in "$@"; do
  if [ -z "${seen[$name]:-}" ]; then
    echo "FAIL $name: no such case"
    failed=$((failed + 1))
  fi
done

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ] && [ $((passed + skipped)) -gt 0 ]
