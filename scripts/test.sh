#!/usr/bin/env bash
# Builds and runs every test: a release build with warnings as errors, a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows
# build (cross-compiled, its tests and one whole game under Wine; see
# scripts/test-windows.sh). ORVIK_SKIP_WINDOWS=1 leaves the Windows part out.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {  # build-dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DORVIK_WERROR=ON -DORVIK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== release build"
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== address and undefined-behaviour sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON
if [ -z "${ORVIK_SKIP_WINDOWS:-}" ]; then
  echo "== windows"
  ORVIK_LINUX_BUILD=build/release bash scripts/test-windows.sh
fi
