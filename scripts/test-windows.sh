#!/usr/bin/env bash
# The Windows part of CI: cross-compiles orvik.exe and its unit tests
# (preset "windows", in build/windows), runs the tests under Wine, makes the
# .zip package and runs orvik.exe --version from it (check-packages.sh), then plays
# one whole game with orvik.exe under Wine against the simulator built for
# Linux (tests/windows/e2e.sh).
#
# Builds the Windows libraries into their cache first when they are absent
# (scripts/install-windows-deps.sh). Every build and test step takes the
# machine-wide build lock ($ORVIK_BUILD_LOCK, default /tmp/orvik-build.lock),
# so do not run this script itself under that lock. The lock's descriptor is
# closed in the commands (flock -o): Wine's server and services, started by
# the first Wine program and kept to the end, must not hold it.
set -euo pipefail
cd "$(dirname "$0")/.."
lock=${ORVIK_BUILD_LOCK:-/tmp/orvik-build.lock}
jobs=${ORVIK_JOBS:-2}
build=build/windows
linux_build=${ORVIK_LINUX_BUILD:-build/release}
export WINEPREFIX=${WINEPREFIX:-$PWD/$build/wine}
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

t0=$SECONDS
echo "== windows: toolchain and libraries"
bash scripts/install-windows-deps.sh

echo "== windows: build"
flock -o "$lock" cmake --preset windows >/dev/null
flock -o "$lock" cmake --build "$build" -j "$jobs"
ls -l "$build/src/orvik.exe"

echo "== windows: unit tests under Wine"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  flock -o "$lock" "$wine" wineboot --init >/dev/null 2>&1
fi
# Wine's server and services start here, outside the tests: started by a
# test, they would inherit its output pipe and hold CTest waiting after the
# test has ended. They stay until the end of this script.
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
flock -o "$lock" ctest --test-dir "$build" --output-on-failure --timeout 600

echo "== windows: package"
flock -o "$lock" cmake --build "$build" --target package >"$build/package.log" 2>&1 || {
  cat "$build/package.log"
  exit 1
}
WINE=$wine bash scripts/check-packages.sh windows "$build"

echo "== windows: end-to-end under Wine"
if [ ! -x "$linux_build/sim/orvik-sim" ]; then
  flock -o "$lock" cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  flock -o "$lock" cmake --build "$linux_build" -j "$jobs" --target orvik-sim
fi
flock -o "$lock" bash tests/windows/e2e.sh "$build" "$linux_build/sim/orvik-sim"
echo "== windows: done in $((SECONDS - t0)) s"
