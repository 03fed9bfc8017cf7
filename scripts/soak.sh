#!/usr/bin/env bash
# The chaos run: plays N champion selects and games of the built orvik
# against the simulated client, with a seeded random mix of player actions
# and faults, and checks the invariants after each step
# (tests/e2e/soak_checker.h says which).
#
#   scripts/soak.sh [--games N] [--seed S] [--verbose] [--margin-ms M] [--stalls] [--no-memory]
#
# Builds what it needs in $ORVIK_BUILD_DIR (default build/dev, configured as
# a Release build when missing) under the machine-wide build lock
# ($ORVIK_BUILD_LOCK, default /tmp/orvik-build.lock). ORVIK_SOAK_KEEP=DIR
# keeps the run's record and settings folder in DIR. ORVIK_BIN
# runs another orvik program (for example one built in another tree)
# against this tree's simulator. Exits 0 only when no invariant was violated.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ORVIK_BUILD_DIR:-build/dev}"
lock="${ORVIK_BUILD_LOCK:-/tmp/orvik-build.lock}"
if [[ ! -f "$build/build.ninja" ]]; then
  flock "$lock" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVIK_BUILD_BENCHMARKS=OFF >/dev/null
fi
flock "$lock" cmake --build "$build" -j2 --target e2e_soak orvik orvik-sim >/dev/null
args=("$@")
if [[ -n "${ORVIK_BIN:-}" ]]; then
  args+=("--orvik=$(realpath "$ORVIK_BIN")")
fi
exec "$build/tests/e2e/e2e_soak" "${args[@]}"
