#!/usr/bin/env bash
# Checks the formatting (scripts/check-format.sh), then builds and runs every
# test: a release build with warnings as errors, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer (the release build's packages are made and
# checked meanwhile), a build with ThreadSanitizer for the unit and
# in-process tests, then the Windows build (cross-compiled, its tests and
# one whole game under Wine; see scripts/test-windows.sh).
# ORVIK_SKIP_WINDOWS=1 leaves the Windows part out.
#
# Two cores are kept busy: the Windows toolchain, Wine and the Windows
# libraries install in the background from the start, and the tests of one
# build run while the next build compiles. The end-to-end tests of two builds
# never run at once (the program finds simulated clients machine-wide): each
# test run starts only after the previous one has ended.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build

# Each step says how long it took, so CI's log shows where its time goes.
stage() {
  echo "== $1"
  stage_start=$SECONDS
}
stage_done() {
  echo "== done in $((SECONDS - stage_start)) s"
}

build() {  # build-dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DORVIK_WERROR=ON -DORVIK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# start_tests NAME BUILD-DIR [ctest arguments...]: runs a build's tests in
# the background, into build/NAME-tests.log; finish_tests prints that log
# and fails when the tests did.
tests_pid=
tests_name=
start_tests() {
  local name=$1 dir=$2
  shift 2
  tests_name=$name
  tests_start=$SECONDS
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@" \
    >"build/$name-tests.log" 2>&1 &
  tests_pid=$!
}
finish_tests() {
  [ -n "$tests_pid" ] || return 0
  local status=0
  wait "$tests_pid" || status=$?
  tests_pid=
  echo "== $tests_name tests"
  cat "build/$tests_name-tests.log"
  echo "== $tests_name tests done in $((SECONDS - tests_start)) s (run beside the next build)"
  if ((status != 0)); then
    echo "== $tests_name tests FAILED"
    exit "$status"
  fi
}

windows_deps_pid=
cleanup() {
  local pid
  for pid in "$windows_deps_pid" "$tests_pid"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
if [ -z "${ORVIK_SKIP_WINDOWS:-}" ]; then
  bash scripts/install-windows-deps.sh >build/windows-deps.log 2>&1 &
  windows_deps_pid=$!
fi

stage "formatting"
bash scripts/check-format.sh
stage_done

stage "release build"
build build/release -DCMAKE_BUILD_TYPE=Release
stage_done
start_tests release build/release

# The Linux packages, from the release build's program (cpack only: the
# build is done), unpacked and run (scripts/check-packages.sh).
stage "linux packages"
cmake --build build/release --target package >build/package.log 2>&1 || {
  cat build/package.log
  exit 1
}
bash scripts/check-packages.sh linux build/release
stage_done

# Line tables are all that the sanitizers' reports need (file and line of
# each frame); full debugging information would double the compile time.
stage "address and undefined-behaviour sanitizers build"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVIK_SANITIZE=ON
stage_done
finish_tests
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
start_tests asan build/asan
unset ASAN_OPTIONS UBSAN_OPTIONS

# The end-to-end tests (label e2e) run the program as a child process; the
# release and address-sanitizer stages cover them, so this build leaves them
# out.
stage "thread sanitizer build (unit and in-process tests)"
build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DORVIK_TSAN=ON -DORVIK_BUILD_E2E=OFF
stage_done
stage "thread sanitizer tests"
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1" \
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 600 -LE e2e
stage_done

if [ -n "$windows_deps_pid" ]; then
  stage "windows build"
  status=0
  wait "$windows_deps_pid" || status=$?
  windows_deps_pid=
  if ((status != 0)); then
    cat build/windows-deps.log
    echo "== installing the Windows toolchain and libraries failed"
    exit 1
  fi
  tail -n 1 build/windows-deps.log
  cmake --preset windows >/dev/null
  cmake --build build/windows -j "$jobs"
  stage_done
  finish_tests
  stage "windows tests"
  ORVIK_LINUX_BUILD=build/release bash scripts/test-windows.sh
  stage_done
fi
finish_tests
