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
# build run while the next build compiles. The end-to-end tests are the
# longest chain: each takes its turn at a machine-wide lock (the program
# finds simulated clients machine-wide), mostly waiting on the program's
# polls. So a build's end-to-end tests run in a test run of their own,
# started as soon as the build is done and beside its unit tests, and the
# end-to-end runs of two builds follow each other (a test waiting for the
# lock would spend its time limit waiting). Builds run at a lower priority
# (nice), so that the tests beside them, whose waits are timed, get the
# processor when they need it.
#
# Nothing is compiled or run more often than it finds faults: each unit
# test program runs under the address and undefined-behaviour sanitizers
# and in one optimized build, the thread-sanitizer build for the programs
# that start threads and the release build for those that do not
# (orvik_test's ONE_THREAD, ORVIK_THREADED_TESTS). The address-sanitizer
# build's program runs under the release build's end-to-end tests, harness
# and simulator, test code that it need not compile again. The sanitizer
# builds run each test program whole, not once per case
# (ORVIK_WHOLE_TEST_PROGRAMS): their start-up in each process was most of
# their test time.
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

# Each build also says the processor time it took (user + system), the
# figure that two cores share.
TIMEFORMAT='== %R s, processor %U s user + %S s system'
build() {  # build-dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DORVIK_WERROR=ON -DORVIK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  time nice -n 10 cmake --build "$dir" -j "$jobs"
}

# start_tests NAME BUILD-DIR [ctest arguments...]: runs tests of a build in
# the background, into build/NAME-tests.log; finish_tests NAME prints that
# log and fails when the tests did. Several runs may be under way at once.
declare -A tests_pid=() tests_start=()
start_tests() {
  local name=$1 dir=$2
  shift 2
  tests_start[$name]=$SECONDS
  ctest --test-dir "$dir" --output-on-failure --timeout 600 "$@" \
    >"build/$name-tests.log" 2>&1 &
  tests_pid[$name]=$!
}
finish_tests() {  # name
  local name=$1 status=0
  [ -n "${tests_pid[$name]:-}" ] || return 0
  wait "${tests_pid[$name]}" || status=$?
  unset "tests_pid[$name]"
  echo "== $name tests"
  cat "build/$name-tests.log"
  echo "== $name tests done in $((SECONDS - tests_start[$name])) s (run beside the builds)"
  if ((status != 0)); then
    echo "== $name tests FAILED"
    exit "$status"
  fi
}
# A build's unit tests on every core, its end-to-end tests one at a time.
start_unit_tests() {  # name, build-dir
  start_tests "$1-unit" "$2" -j "$jobs" -LE e2e
}
start_e2e_tests() {  # name, build-dir
  start_tests "$1-e2e" "$2" -L e2e
}
# The release build's end-to-end tests against the address-sanitizer
# build's program, and a short chaos run of its own (another seed than the
# release build's; no memory figures, which the sanitizer's bookkeeping
# grows).
start_asan_e2e_tests() {
  tests_start[asan-e2e]=$SECONDS
  (
    export ORVIK_E2E_BINARY=$PWD/build/asan/src/orvik
    ctest --test-dir build/release --output-on-failure --timeout 600 -L e2e -E '^e2e_soak_short$'
    build/release/tests/e2e/e2e_soak --games 24 --seed 11 --margin-ms=10000 --no-memory
  ) >build/asan-e2e-tests.log 2>&1 &
  tests_pid[asan-e2e]=$!
}

windows_deps_pid=
cleanup() {
  local pid
  for pid in "$windows_deps_pid" "${tests_pid[@]}"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
if [ -z "${ORVIK_SKIP_WINDOWS:-}" ]; then
  { time nice -n 10 bash scripts/install-windows-deps.sh; } >build/windows-deps.log 2>&1 &
  windows_deps_pid=$!
fi

stage "formatting"
bash scripts/check-format.sh
stage_done

stage "release build"
build build/release -DCMAKE_BUILD_TYPE=Release -DORVIK_THREADED_TESTS=OFF
stage_done
start_e2e_tests release build/release
start_unit_tests release build/release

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
build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVIK_SANITIZE=ON \
  -DORVIK_BUILD_E2E=OFF
stage_done
finish_tests release-unit
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
start_unit_tests asan build/asan
finish_tests release-e2e
start_asan_e2e_tests
unset ASAN_OPTIONS UBSAN_OPTIONS

# The end-to-end tests (label e2e) run the program as a child process; the
# release and address-sanitizer stages cover them, so this build leaves them
# out.
stage "thread sanitizer build (unit and in-process tests)"
build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DORVIK_TSAN=ON -DORVIK_BUILD_E2E=OFF
stage_done
finish_tests asan-unit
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
  tail -n 2 build/windows-deps.log
  cmake --preset windows >/dev/null
  time nice -n 10 cmake --build build/windows -j "$jobs"
  stage_done
  # Beside the address-sanitizer build's end-to-end tests: the Windows
  # tests that run a stand-in client, and the Windows game, take the
  # machine-wide lock in turn with them.
  stage "windows tests"
  ORVIK_LINUX_BUILD=build/release bash scripts/test-windows.sh
  stage_done
fi
finish_tests asan-e2e
