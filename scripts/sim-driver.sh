# Shell helpers that drive the simulated client and watch output files;
# sourced by scripts/demo.sh and tests/windows/e2e.sh. The caller defines
# `fail MESSAGE` (report and exit), sets $dir to the folder that holds
# sim.log (the simulator's output) and opens file descriptor 3 on the
# simulator's standard input.

# wait_for FILE PATTERN SECONDS [COUNT]: until COUNT (default 1) lines of
# FILE match PATTERN (grep -E).
wait_for() {
  local file=$1 pattern=$2 deadline=$((SECONDS + $3)) count=${4:-1}
  until (($(grep -Eac -- "$pattern" "$file" 2>/dev/null) >= count)); do
    ((SECONDS < deadline)) || fail "no \"$pattern\" in $(basename "$file") after $3 s"
    sleep 0.2
  done
}

# sim COMMAND...: gives the simulator a command and waits until it is done.
sim() {
  local before
  before=$(grep -Fxc -- "sim: $*" "$dir/sim.log" || true)
  printf '%s\n' "$*" >&3
  local deadline=$((SECONDS + 10))
  until (($(grep -Fxc -- "sim: $*" "$dir/sim.log" || true) > before)); do
    ((SECONDS < deadline)) || fail "the simulator did not take \"$*\""
    sleep 0.1
  done
}
