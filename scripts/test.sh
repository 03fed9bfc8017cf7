#!/usr/bin/env bash
# Checks the formatting (scripts/check-format.sh), then builds and runs every
# test: a release build with warnings as errors, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, a build with ThreadSanitizer for the unit
# and in-process tests, then the Windows build (cross-compiled, its tests and
# one whole game under Wine; see scripts/test-windows.sh).
# ORVIK_SKIP_WINDOWS=1 leaves the Windows part out.
#
# The Windows toolchain, Wine and the Windows libraries are installed in the
# background from the start (scripts/install-windows-deps.sh), while the
# Linux stages build; the Windows stage waits for them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Each stage says how long it took, so CI's log shows where its time goes.
stage() {
  echo "== $1"
  stage_start=$SECONDS
}
stage_done() {
  echo "== done in $((SECONDS - stage_start)) s"
}

run_suite() {  # build-dir, cmake options... (CTEST_ARGS: extra ctest arguments)
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DORVIK_WERROR=ON -DORVIK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 ${CTEST_ARGS:-}
}

windows_deps_pid=
if [ -z "${ORVIK_SKIP_WINDOWS:-}" ]; then
  mkdir -p build
  bash scripts/install-windows-deps.sh >build/windows-deps.log 2>&1 &
  windows_deps_pid=$!
  trap '[ -z "$windows_deps_pid" ] || kill "$windows_deps_pid" 2>/dev/null || true' EXIT
fi

stage "formatting"
bash scripts/check-format.sh
stage_done
stage "release build"
run_suite build/release -DCMAKE_BUILD_TYPE=Release
stage_done
# Line tables are all that the sanitizers' reports need (file and line of
# each frame); full debugging information would double the compile time.
stage "address and undefined-behaviour sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVIK_SANITIZE=ON
stage_done
# The end-to-end tests (label e2e) run the program as a child process; the
# release and address-sanitizer stages cover them, so this stage does not
# build them.
stage "thread sanitizer (unit and in-process tests)"
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1" CTEST_ARGS="-LE e2e" \
  run_suite build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DORVIK_TSAN=ON -DORVIK_BUILD_E2E=OFF
stage_done
if [ -n "$windows_deps_pid" ]; then
  stage "windows"
  if ! wait "$windows_deps_pid"; then
    cat build/windows-deps.log
    echo "== installing the Windows toolchain and libraries failed"
    exit 1
  fi
  windows_deps_pid=
  tail -n 1 build/windows-deps.log
  ORVIK_LINUX_BUILD=build/release bash scripts/test-windows.sh
  stage_done
fi
