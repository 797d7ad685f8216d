#!/usr/bin/env bash
# Installs the Debian packages a step needs, only those that are missing.
# Usage: scripts/deps.sh build|test|bench|package
set -euo pipefail

build_pkgs=(cmake make g++ pkg-config libpng-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev
            libopenjp2-7-dev libcairo2-dev libfontconfig-dev libfreetype-dev fonts-liberation2 libisal-dev)
test_pkgs=(libgtest-dev libgmock-dev clang libclang-rt-14-dev python3 zip unzip)
bench_pkgs=(libbenchmark-dev hyperfine imagemagick libvips-tools libopenjp2-tools)
package_pkgs=(dpkg-dev file lintian mandoc groff-base man-db)

want=("${build_pkgs[@]}")
case "${1:-build}" in
  build) ;;
  test) want+=("${test_pkgs[@]}") ;;
  bench) want+=("${bench_pkgs[@]}") ;;
  package) want+=("${package_pkgs[@]}") ;;
  *) echo "usage: $0 build|test|bench|package" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
