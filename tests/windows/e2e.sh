#!/usr/bin/env bash
# One whole game with the Windows build: orvik.exe under Wine against the
# simulated client running natively. orvik.exe finds it as it finds the real
# client: a stand-in LeagueClientUx.exe runs under Wine with the simulator's
# port and password among the client's arguments, and orvik.exe reads its
# command line natively. No wmic and no PowerShell can be reached: the only
# programs by those names on its search path (and in its own folder) are
# tripwires, and the test fails if either is ever run.
#
#   1. orvik.exe asks for default settings on its first run; Enter captures
#      them; the settings folder, in the Documents folder Windows gives, is
#      printed first;
#   2. the player rebinds a key and types "Ahri": her settings are saved;
#      a name outside ASCII ("Jörg") is saved under the same text;
#   3. the player changes the key again, and a game with Ahri starts:
#      orvik.exe patches her saved settings into the client, the PATCH body
#      equals the bytes of ahri.json, and the client has her key back;
#   4. the game ends; "exit" ends orvik.exe with status 0, after closing
#      the event stream it followed the game on.
#
# Usage: e2e.sh WINDOWS_BUILD_DIR ORVIK_SIM
# Environment: WINEPREFIX (default: WINDOWS_BUILD_DIR/wine), ORVIK_E2E_KEEP=1
# keeps the scratch directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
sim_bin=$2
orvik_exe=$build/src/orvik.exe
fake_exe=$build/tests/windows/fake_program.exe
standin_exe=$build/tests/windows/LeagueClientUx.exe
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX=${WINEPREFIX:-$build/wine}
export WINEDEBUG=-all

say() { printf '== %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/orvik-win-e2e-XXXXXX")
# Wine sets USERNAME to the Unix user's name, and links the user's
# Documents folder to the Unix home directory; in this test's own prefix it
# is made a plain folder, so the settings stay inside the prefix.
user=$(id -un)
documents=$WINEPREFIX/drive_c/users/$user/Documents
settings_dir=$documents/OrvikData
programs=()
cleanup() {
  local status=$?
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in "${programs[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if ((status != 0)); then
    for f in sim.log orvik.out orvik.err; do
      echo "---- $f"
      head -n 20 "$dir/$f" 2>/dev/null || true
      echo ...
      tail -n 20 "$dir/$f" 2>/dev/null || true
    done
  fi
  if [ -n "${ORVIK_E2E_KEEP:-}" ]; then
    say "kept $dir and $settings_dir"
  else
    rm -rf "$dir" "$settings_dir"
  fi
  exit $status
}
trap cleanup EXIT

# shellcheck source=scripts/sim-driver.sh
source "$root/scripts/sim-driver.sh"
type_line() { printf '%s\r\n' "$1" >&4; }

# Other end-to-end tests on this machine take this lock while a simulated
# client runs, so that no program finds another test's client
# (ORVIK_E2E_LOCK names another lock, as for them).
exec 9>>"${ORVIK_E2E_LOCK:-/tmp/orvik-e2e-lcu.lock}"
flock 9

# --- the simulated client, natively ------------------------------------------
mkfifo "$dir/sim.in"
: >"$dir/sim.log"
"$sim_bin" --testdata="$root/testdata" --summoner=legacy --record="$dir/record.jsonl" \
  <"$dir/sim.in" >"$dir/sim.log" 2>&1 9>&- &
programs+=($!)
exec 3>"$dir/sim.in"
wait_for "$dir/sim.log" '^sim: ready ' 30
ddragon=$(sed -n 's|^sim: ready .* ddragon=\(https://[^ ]*\) .*|\1|p' "$dir/sim.log")
# By name: Schannel in this libcurl matches only DNS names of a certificate,
# and the test certificate names the loopback address as "localhost" too.
ddragon=${ddragon/127.0.0.1/localhost}
sim_pid=$(sed -n 's|^sim: ready .* pid=\([0-9]*\).*|\1|p' "$dir/sim.log")
sim phase Lobby

[ -d "$WINEPREFIX/drive_c/users/$user" ] || fail "no Wine prefix in $WINEPREFIX (wineboot --init)"
if [ -L "$documents" ]; then
  rm "$documents"
  mkdir "$documents"
fi
rm -rf "$settings_dir"

# --- the client's process under Wine -----------------------------------------
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
port=$(sed -n 's|^sim: ready lcu=https://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/sim.log")
token=$(tr '\0' '\n' <"/proc/$sim_pid/cmdline" | sed -n 's/^--remoting-auth-token=//p')
[ -n "$port" ] && [ -n "$token" ] || fail "no port or password from the simulator (pid $sim_pid)"
client_dir="$dir/League of Legends"
mkdir -p "$client_dir"
cp "$standin_exe" "$client_dir/LeagueClientUx.exe"
# The folder's name has a space, so Wine quotes that argument.
"$wine" "$client_dir/LeagueClientUx.exe" --riotclient-auth-token=decoy --riotclient-app-port=1 \
  "--app-port=$port" "--remoting-auth-token=$token" "--install-directory=$(winpath "$client_dir")" \
  </dev/null >/dev/null 2>&1 9>&- &
programs+=($!)
for _ in $(seq 300); do
  pgrep -f -- "LeagueClientUx.exe .*--app-port=$port" >/dev/null && break
  sleep 0.1
done
pgrep -f -- "LeagueClientUx.exe .*--app-port=$port" >/dev/null || fail "the stand-in client did not start"

# --- orvik.exe, and tripwires for wmic.exe and powershell.exe ----------------
# The tripwires answer nothing and fail; each leaves <name>.asked when run.
mkdir -p "$dir/bin"
cp "$orvik_exe" "$dir/bin/orvik.exe"
for name in wmic powershell; do
  cp "$fake_exe" "$dir/bin/$name.exe"
  printf '' >"$dir/bin/$name.out"
  printf '1' >"$dir/bin/$name.code"
done
tripwires_untouched() {
  for name in wmic powershell; do
    [ ! -e "$dir/bin/$name.asked" ] || fail "orvik.exe ran $name"
  done
}

: >"$dir/orvik.out"
: >"$dir/orvik.err"
: >"$dir/orvik.in"
started=$(date +%s.%N)
# Console lines go through an anonymous pipe: Wine reads a named FIFO on
# standard input as ended at once.
(cd "$dir" && exec env WINEPATH="$(winpath "$dir/bin")" \
  ORVIK_CLIENT_CA="$(winpath "$root/testdata/certs/ca.pem")" \
  SSL_CERT_FILE="$(winpath "$root/testdata/certs/ca.pem")" \
  ORVIK_DDRAGON_URL="$ddragon" \
  "$wine" "$dir/bin/orvik.exe" < <(tail -n +1 -f --pid=$$ "$dir/orvik.in" 9>&-) >"$dir/orvik.out" 2>"$dir/orvik.err" 9>&-) &
orvik_pid=$!
programs+=($orvik_pid)
exec 4>>"$dir/orvik.in"

say "1. first run: default settings"
wait_for "$dir/orvik.out" 'No default settings detected' 60
awk -v a="$started" -v b="$(date +%s.%N)" \
  'BEGIN { printf "== orvik.exe asked for defaults %.1f s after start\n", b - a }'
type_line ""
wait_for "$dir/orvik.out" 'Please enter a champion name' 30
tripwires_untouched
[ -f "$settings_dir/default.json" ] || fail "no default.json in $settings_dir"
# The folder is printed first, as Windows names it (Wine: C:\users\<user>\Documents).
head -n 1 "$dir/orvik.out" | tr -d '\r' | grep -aiqxF "C:\\users\\$user\\Documents\\OrvikData" ||
  fail "the settings folder is not shown first: $(head -n 1 "$dir/orvik.out")"

say "2. Ahri's settings, and a name outside ASCII"
sim set GameEvents evtCastSpell1 [q]
type_line "Ahri"
wait_for "$dir/orvik.out" 'Differences from default settings' 30
grep -aq '^CastSpell1: .* -> \[q\]' "$dir/orvik.out" ||
  fail "the change report does not show CastSpell1"
type_line "Jörg"
wait_for "$dir/orvik.out" 'Differences from default settings' 30 2
[ -f "$settings_dir/jörg.json" ] || fail "no jörg.json in $settings_dir: $(ls "$settings_dir")"

say "3. the player rebinds the key again; then a game with Ahri"
sim set GameEvents evtCastSpell1 [e]
sim phase ChampSelect
sim game 103
patch='^sim: lcu PATCH /lol-game-settings/v1/input-settings 200'
wait_for "$dir/sim.log" "$patch" 30
python3 - "$dir/record.jsonl" "$settings_dir/ahri.json" <<'PY' || fail "PATCH body differs from ahri.json"
import json, sys
bodies = [r["body"] for r in map(json.loads, open(sys.argv[1], encoding="utf-8"))
          if r.get("event") == "request" and r.get("method") == "PATCH"]
saved = open(sys.argv[2], "rb").read()
assert bodies, "no PATCH recorded"
assert bodies[-1].encode("utf-8") == saved, (bodies[-1][:200], saved[:200])
print("== PATCH body equals ahri.json (%d bytes)" % len(saved))
PY
wait_for "$dir/orvik.err" 'Successfully patched game settings' 10

say "4. the game ends; exit"
sim end 500
wait_for "$dir/orvik.err" 'Game finished' 30
# The peak working set that Windows reports for orvik.exe is, under Wine,
# the Linux process's VmHWM (Wine's own libraries included): a figure, not
# a check.
for p in $(pgrep -f 'orvik\.exe' || true); do
  hwm=$(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$p/status" 2>/dev/null || true)
  [ -z "$hwm" ] || say "orvik.exe under Wine (pid $p): peak working set $hwm"
done
type_line "exit"
status=0
wait "$orvik_pid" || status=$?
((status == 0)) || fail "orvik.exe ended with status $status"
grep -aq 'Goodbye!' "$dir/orvik.err" || fail "no Goodbye! in the log"
# The game was followed over the client's event stream, which quitting
# closed with a close frame.
grep -aq "Following the client's event stream" "$dir/orvik.err" ||
  fail "orvik.exe did not follow the event stream: $(grep -a -i 'stream' "$dir/orvik.err" | head -n 1)"
wait_for "$dir/sim.log" '^sim: lcu stream #[0-9]* ended \(closed by the peer\)' 10
tripwires_untouched
! grep -aq 'Unable to get current windows processes' "$dir/orvik.err" ||
  fail "a probe failed: $(grep -a 'Unable to get' "$dir/orvik.err" | head -n 1)"
sim quit
say "passed: orvik.exe under Wine played one game"
