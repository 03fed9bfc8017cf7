#!/usr/bin/env bash
# Shows Orvik at work, without the game: builds orvik and the simulated game
# client orvik-sim (Release, in build/release), starts the simulator, runs
# orvik against it with a temporary HOME, and plays this story (about a
# minute):
#
#   1. orvik finds the client and, on its first run, asks for default
#      settings: we press Enter, it saves the client's settings as default;
#   2. the player rebinds two keys in the client and types "Ahri" at orvik's
#      console: orvik saves Ahri's settings and shows what differs;
#   3. a draft: the player hovers, then locks in Aatrox (no saved settings):
#      orvik writes the default set into the client during champion select;
#      once the game runs it finds the set in place;
#   4. an ARAM game: the player is given Aatrox and rerolls into Ahri: orvik
#      writes the default set, then Ahri's, during champion select; after
#      the game it puts the default set back;
#   5. a game of Ahri in which the player rebinds a key: after the game
#      orvik reports the change, the player types "/keep" to save it for
#      Ahri, and the default set goes back into the client;
#   6. one set for two champions: the player saves "mages" and types
#      "/group mages lux syndra"; in an ARAM, Lux and then (a reroll) Syndra
#      both get the "mages" set;
#   7. a new default: the player moves the camera key in the client and
#      types "default": the saved sets that had the old key follow it;
#   8. we type "exit".
#
# Lines from the simulator start with "sim:", orvik's console output with
# "orvik>", orvik's log with "orvik log>", and this script's narration with
# "==". Everything is kept in a temporary directory, removed at the end
# (set ORVIK_DEMO_KEEP=1 to keep it). Set ORVIK_BUILD_LOCK to a file to run
# the build under flock on it (for machines where several people build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/release

say() { printf '== %s\n' "$*"; }

# --- build ------------------------------------------------------------------
lock=()
[ -n "${ORVIK_BUILD_LOCK:-}" ] && lock=(flock "$ORVIK_BUILD_LOCK")
say "building orvik and orvik-sim in $build"
"${lock[@]}" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
have_orvik=1
if ! ninja -C "$build" -t query orvik >/dev/null 2>&1; then
  have_orvik=0
fi
targets=(orvik-sim)
((have_orvik)) && targets+=(orvik)
"${lock[@]}" cmake --build "$build" --target "${targets[@]}"
sim_bin=$root/$build/sim/orvik-sim
orvik_bin=$root/$build/src/orvik
((have_orvik)) || say "the build has no orvik program yet: showing the simulator alone"

# --- set-up -------------------------------------------------------------------
dir=$(mktemp -d "${TMPDIR:-/tmp}/orvik-demo-XXXXXX")
home=$dir/home
mkdir -p "$home"
programs=()  # the simulator and orvik
viewers=()   # the tails that show their output
cleanup() {
  local status=$?
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in "${programs[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.5  # let the viewers show the last lines
  for pid in "${viewers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${ORVIK_DEMO_KEEP:-}" ]; then
    say "kept $dir"
  else
    rm -rf "$dir"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Orvik takes the first client it sees in the process list; the end-to-end
# tests take this lock while they run a simulated client, so wait for them.
client_lock=${ORVIK_E2E_LOCK:-/tmp/orvik-e2e-lcu.lock}
if [ ! -e "$client_lock" ] || [ -w "$client_lock" ]; then
  exec 9>>"$client_lock"
  chmod 666 "$client_lock" 2>/dev/null || true
  if ! flock -n 9; then
    say "waiting for end-to-end tests that run a simulated client"
    flock 9
  fi
fi

fail() {
  say "$*"
  exit 1
}
# shellcheck source=scripts/sim-driver.sh
source "$root/scripts/sim-driver.sh"
type_line() {
  say "typing at orvik's console: \"$1\""
  printf '%s\n' "$1" >&4
}

# --- the simulated client -------------------------------------------------------
# --summoner=legacy: a summoner with an internal name, which is what Orvik
# matches the player's champion selection by.
mkfifo "$dir/sim.in" "$dir/orvik.in"
: >"$dir/sim.log"
"$sim_bin" --summoner=legacy --record="$dir/record.jsonl" \
  <"$dir/sim.in" >"$dir/sim.log" 2>&1 9>&- &
programs+=($!)
exec 3>"$dir/sim.in"
tail -n +1 -f --pid=$$ "$dir/sim.log" 9>&- &
viewers+=($!)
wait_for "$dir/sim.log" '^sim: ready ' 30
ddragon=$(sed -n 's|^sim: ready .* ddragon=\(https://[^ ]*\) .*|\1|p' "$dir/sim.log")
sim phase Lobby

if ((!have_orvik)); then
  sim phase ChampSelect
  sim game 103
  sleep 2
  sim end 1000
  wait_for "$dir/sim.log" '^sim: phase None$' 10
  sim quit
  say "done: the simulator works; orvik itself is not built yet"
  exit 0
fi

# --- orvik ----------------------------------------------------------------------
say "starting orvik with HOME=$home"
: >"$dir/orvik.out"
: >"$dir/orvik.err"
(cd "$home" && exec env -i PATH="$PATH" HOME="$home" \
  ORVIK_CLIENT_CA="$root/testdata/certs/ca.pem" \
  SSL_CERT_FILE="$root/testdata/certs/ca.pem" \
  ORVIK_DDRAGON_URL="$ddragon" \
  "$orvik_bin" <"$dir/orvik.in" >"$dir/orvik.out" 2>"$dir/orvik.err" 9>&-) &
orvik_pid=$!
programs+=($orvik_pid)
exec 4>"$dir/orvik.in"
tail -n +1 -f --pid=$$ "$dir/orvik.out" 9>&- | sed -u 's/^/orvik> /' &
viewers+=($!)
tail -n +1 -f --pid=$$ "$dir/orvik.err" 9>&- | sed -u 's/^/orvik log> /' &
viewers+=($!)

say "1. first run: orvik asks for default settings"
wait_for "$dir/orvik.out" 'No default settings detected' 60
type_line ""
wait_for "$dir/orvik.out" 'Please enter a champion name' 30

say "2. the player rebinds Q and W in the client, then saves them for Ahri"
sim set GameEvents evtCastSpell1 [q]
sim set GameEvents evtCastSpell2 [w]
type_line "Ahri"
wait_for "$dir/orvik.out" 'Differences from default settings' 30
sleep 1

say "3. a draft: the player locks in Aatrox, who has no saved settings"
sim champ-select draft
sim hover 266
say "   (hovering is not locking in: nothing is written yet)"
sleep 2
sim lock-in
patch='^sim: lcu PATCH /lol-game-settings/v1/input-settings 200'
wait_for "$dir/sim.log" "$patch" 30
say "   the default set went in during champion select; now the game starts"
sleep 2
sim game 266
wait_for "$dir/orvik.err" 'Game settings already in place' 30
sim end 2000
say "   (while a game is on, orvik follows the client's event stream and sees its end at once)"
wait_for "$dir/orvik.err" 'Game finished' 30

say "4. ARAM: the player is given Aatrox, then rerolls into Ahri"
sim phase Lobby
sim champ-select aram 266
sleep 2
sim swap 103
wait_for "$dir/orvik.err" "Applied Ahri's settings at lock-in" 30
sleep 1
sim game 103
wait_for "$dir/orvik.err" 'Game settings already in place' 30 2
sim end 2000
wait_for "$dir/orvik.err" 'Game finished' 30 2
say "   after the game, orvik puts the default set back into the client"
wait_for "$dir/orvik.err" 'Default settings put back after the game' 30 1

say "5. a game of Ahri; during it the player rebinds E"
sim phase Lobby
sim champ-select draft
sim lock-in 103
wait_for "$dir/orvik.err" "Applied Ahri's settings at lock-in" 30 2
sim game 103
wait_for "$dir/orvik.err" 'Game settings already in place' 30 3
sleep 1
sim rebind GameEvents evtCastSpell3 [Alt][e]
sim end 2000
say "   after the game orvik shows the change and offers to keep it"
wait_for "$dir/orvik.out" 'Type "/keep"' 30
sleep 1
type_line "/keep"
wait_for "$dir/orvik.out" 'Champion settings overwritten' 30
wait_for "$dir/orvik.err" 'Default settings put back after the game' 30 2
say "   Ahri's set now has the new E; the client holds the default set again"
sleep 1

say "6. one set for two champions: the player saves \"mages\" and groups Lux and Syndra"
sim set GameEvents evtCastSpell1 [m]
type_line "mages"
type_line "/group mages lux syndra"
wait_for "$dir/orvik.out" 'Lux and Syndra now use "mages"' 30
sim phase Lobby
sim champ-select aram 99
wait_for "$dir/orvik.err" "Applied mages's settings \\(for Lux\\) at lock-in" 30
sleep 1
sim swap 134
wait_for "$dir/orvik.err" "Applied mages's settings \\(for Syndra\\) at lock-in" 30
sim phase Lobby
say "   both champions got the one set; champion select ended, so the default goes back"
sleep 1

say "7. the player moves the camera key in the client and saves it as the new default"
wait_for "$dir/orvik.err" 'Default settings put back' 30 3
sim set GameEvents evtCameraLockToggle [y]
type_line "default"
wait_for "$dir/orvik.out" 'Your default changed in 1 setting' 30
say "   the sets that had the old camera key follow the new default (\"/undo default\" takes it all back)"
sleep 1

say "8. done"
type_line "exit"
status=0
wait "$orvik_pid" || status=$?
say "orvik ended with status $status"
sim quit
say "settings saved in $home/Documents/OrvikData: $(ls "$home/Documents/OrvikData" | tr '\n' ' ')"
