#!/usr/bin/env bash
# Measures, under Wine, what finding the client costs: the native probe of
# this build against the earlier way (running wmic on every probe).
#
#   1. the CPU time of one probe: probe_cost.exe runs N probes; the CPU time
#      of it and of everything it starts, plus Wine's server, less that of a
#      run with no probe, divided by N;
#   2. the CPU share over one minute with no client running: orvik.exe
#      itself, against probe_cost.exe doing what the earlier orvik.exe did
#      while it waited (the wmic probe at once, then every 10 seconds).
#
# The earlier way is measured with a stand-in wmic.exe that does what wmic
# does (lists every process and reads its command line) and, when it
# answers, with Wine's own wmic.exe.
#
# Usage: measure-probe.sh WINDOWS_BUILD_DIR
# Starts a LeagueClientUx.exe stand-in: run it under the machine's end-to-end
# lock. Environment: WINEPREFIX (default: WINDOWS_BUILD_DIR/wine),
# PROBES (default 200), MINUTE (seconds, default 60), SETTLE (seconds of
# start-up left out of the minute, default 15).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=${WINEPREFIX:-$build/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
probes=${PROBES:-200}
minute=${MINUTE:-60}
settle=${SETTLE:-15}
wmic_probes=$((probes / 10))
tree="python3 $root/tests/windows/cpu_tree.py"

dir=$(mktemp -d "${TMPDIR:-/tmp}/orvik-measure-XXXXXX")
standin=""
cleanup() {
  [ -z "$standin" ] || kill "$standin" 2>/dev/null || true
  rm -rf "$dir" "$WINEPREFIX/drive_c/users/orvik-measure"
}
trap cleanup EXIT
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# One Wine server for the whole run, kept up between programs, and its id:
# the server whose folder is named after the prefix's device and inode.
"$wineserver" -p300 </dev/null >/dev/null 2>&1 || true  # fails when one runs already
"$wine" "$build/tests/windows/probe_cost.exe" native 1 >/dev/null
server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
server=""
for pid in $(pgrep wineserver); do
  [ "$(basename "$(readlink "/proc/$pid/cwd")")" = "$server_dir" ] && server=$pid
done
[ -n "$server" ] || { echo "no wineserver for $WINEPREFIX" >&2; exit 1; }

mkdir -p "$dir/standin-wmic" "$dir/tripwires" "$dir/lol"
cp "$build/tests/windows/wmic_standin.exe" "$dir/standin-wmic/wmic.exe"
for name in wmic powershell; do
  cp "$build/tests/windows/fake_program.exe" "$dir/tripwires/$name.exe"
  printf '1' >"$dir/tripwires/$name.code"
done
cp "$build/tests/windows/LeagueClientUx.exe" "$dir/lol/LeagueClientUx.exe"

# Prints "cpu_s processes" of one run: the tree's CPU time plus the server's.
measure() {  # duration, command...
  local duration=$1 out
  shift
  out=$($tree --duration "$duration" --wineserver "$server" -- "$@" 2>/dev/null | tail -n 1)
  awk -v line="$out" 'BEGIN {
    n = split(line, f, /[ =]/); for (i = 1; i < n; i += 2) v[f[i]] = f[i + 1]
    printf "%.4f %d\n", v["tree_cpu_s"] + v["wineserver_cpu_s"], v["processes"] }'
}
pc=("$wine" "$build/tests/windows/probe_cost.exe")
per_probe() {  # label, count, cpu of the run, cpu of the empty run
  awk -v l="$1" -v n="$2" -v c="$3" -v b="$4" \
    'BEGIN { printf "%-52s %9.3f ms\n", l, (c - b) * 1000 / n }'
}

echo "== CPU time of one probe (mean of runs; Wine server included)"
base=$(measure 0 "${pc[@]}" native 0 | cut -d' ' -f1)
run=$(measure 0 "${pc[@]}" native "$probes" | cut -d' ' -f1)
per_probe "native, no client" "$probes" "$run" "$base"
"$wine" "$dir/lol/LeagueClientUx.exe" --riotclient-app-port=1 --app-port=50123 \
  --remoting-auth-token=MeasureOnlyToken12345x "--install-directory=$(winpath "$dir/lol")" \
  </dev/null >/dev/null 2>&1 &
standin=$!
sleep 2
run=$(measure 0 "${pc[@]}" native "$probes" | cut -d' ' -f1)
per_probe "native, client running" "$probes" "$run" "$base"
run=$(WINEPATH=$(winpath "$dir/standin-wmic") measure 0 "${pc[@]}" wmic "$wmic_probes" | cut -d' ' -f1)
per_probe "earlier way, wmic stand-in, client running" "$wmic_probes" "$run" "$base"
if "${pc[@]}" wmic 1 | grep -q 'found=1'; then
  run=$(measure 0 "${pc[@]}" wmic "$wmic_probes" | cut -d' ' -f1)
  per_probe "earlier way, Wine's wmic.exe, client running" "$wmic_probes" "$run" "$base"
else
  echo "(Wine's own wmic.exe does not answer the query; left out)"
fi
kill "$standin"
standin=""
sleep 1

echo "== CPU share over $minute s with no client, after $settle s of start-up (Wine server included)"
# Prints the share of a core in the window, and the whole run's CPU time.
share() {  # label, duration, command...
  local label=$1 out
  shift
  out=$($tree --duration $((settle + minute)) --settle "$settle" --wineserver "$server" -- "$@" \
    2>/dev/null | tail -n 1)
  awk -v l="$label" -v line="$out" 'BEGIN {
    n = split(line, f, /[ =]/); for (i = 1; i < n; i += 2) v[f[i]] = f[i + 1]
    w = v["window_tree_cpu_s"] + v["window_wineserver_cpu_s"]
    printf "%-48s %6.3f %% of a core (%.3f s CPU, Wine server %.3f s; with start-up %.3f s; %d processes ended)\n",
      l, w * 100 / v["window_s"], w, v["window_wineserver_cpu_s"],
      v["tree_cpu_s"] + v["wineserver_cpu_s"], v["processes"] }'
}
# orvik.exe, with a settings folder of its own inside the prefix, and only
# tripwires by the names wmic and powershell on its search path.
(cd "$dir" && USERNAME=orvik-measure WINEPATH=$(winpath "$dir/tripwires") \
  share "orvik.exe (this build)" "$wine" "$build/src/orvik.exe")
for name in wmic powershell; do
  [ ! -e "$dir/tripwires/$name.asked" ] || echo "FAILED: orvik.exe ran $name"
done
# What the earlier orvik.exe did while it waited: the wmic probe at once,
# then one every 10 seconds.
# One more than fit, so that it is still probing when the window closes.
probes_in_run=$(((settle + minute) / 10 + 2))
WINEPATH=$(winpath "$dir/standin-wmic") \
  share "earlier way, wmic stand-in (probe every 10 s)" "${pc[@]}" wmic "$probes_in_run" 10000
if "${pc[@]}" wmic 1 | grep -q 'failed=0'; then
  share "earlier way, Wine's wmic.exe (probe every 10 s)" "${pc[@]}" wmic "$probes_in_run" 10000
fi
