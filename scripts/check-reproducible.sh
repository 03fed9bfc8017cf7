#!/usr/bin/env bash
# Builds the packages of this checkout twice, in two fresh folders, and
# compares their SHA-256 sums: Linux always, Windows with --windows (needs
# scripts/install-windows-deps.sh first). Slow (two whole builds of the
# program), so not part of scripts/test.sh. Takes the machine-wide build
# lock for each build step.
set -euo pipefail
cd "$(dirname "$0")/.."
lock=${ORVIK_BUILD_LOCK:-/tmp/orvik-build.lock}
jobs=${ORVIK_JOBS:-2}
windows=0
[ "${1:-}" = "--windows" ] && windows=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_packages() {  # dir, cmake options...
  local dir=$1
  shift
  flock -o "$lock" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVIK_BUILD_TESTS=OFF -DORVIK_BUILD_E2E=OFF -DORVIK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  flock -o "$lock" cmake --build "$dir" -j "$jobs" --target orvik >/dev/null
  (cd "$dir" && flock -o "$lock" cpack >/dev/null)
}

status=0
compare() {  # pattern
  local a b
  for a in "$work"/one/$1; do
    b=$work/two/${a#"$work"/one/}
    sha256sum "$a" "$b" | sed "s|$work/||"
    cmp -s "$a" "$b" || { echo "DIFFERENT: ${a##*/}"; status=1; }
  done
}

for n in one two; do
  build_packages "$work/$n"
done
compare "*.deb"
compare "*.tar.gz"
if ((windows)); then
  for n in one two; do
    build_packages "$work/$n-win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
    mkdir -p "$work/$n"
    cp "$work/$n-win"/*.zip "$work/$n/"
  done
  compare "*.zip"
fi
exit "$status"
