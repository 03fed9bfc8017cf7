#!/usr/bin/env bash
# Makes `apt-get source` work on this machine: every enabled binary entry of
# its apt sources for its own release is repeated as a source entry (same
# URIs, suites, components and keyring) in one file of its own, and the
# package lists are updated when that file is written or changed. Safe to
# run again, and by two install scripts at once (the file is the same).
# A keyring given in the entry itself (Signed-By: followed by the key's
# lines) is copied whole. ORVIK_APT_DIR (default /etc/apt) and
# ORVIK_OS_RELEASE (default /etc/os-release) name other files, for tests.
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

apt_dir=${ORVIK_APT_DIR:-/etc/apt}
codename=$(. "${ORVIK_OS_RELEASE:-/etc/os-release}" && echo "${VERSION_CODENAME:-}")
deb_src=$apt_dir/sources.list.d/orvik-deb-src.sources
wanted=$(
  {
    # deb822 files: one stanza per blank-line-separated block.
    for f in "$apt_dir"/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$deb_src" ] && { cat "$f"; echo; }
    done
    # One-line files: "deb [options] URI suite components...".
    for f in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^[[:space:]]*deb[[:space:]]\+//p' "$f" | while read -r line; do
        opts=""
        if [[ $line == \[* ]]; then opts=${line%%]*}; opts=${opts#[}; line=${line#*]}; fi
        read -r uri suite comps <<<"$line"
        keyring=$(sed -n 's/.*signed-by=\([^ ]*\).*/\1/p' <<<"$opts")
        printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite" "$comps"
        [ -n "$keyring" ] && printf 'Signed-By: %s\n' "$keyring"
        echo
      done
    done
  } | awk -v codename="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" &&
          (codename == "" || suites ~ ("(^| )" codename "(-[a-z]+)?( |$)"))) {
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
        # A key given in the entry starts on the line after the field name.
        if (signed != "") printf "Signed-By:%s%s\n", (signed ~ /^\n/ ? "" : " "), signed
        printf "\n"
      }
      types = uris = suites = comps = signed = enabled = ""
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    # A line that starts with white space continues the field above: the
    # lines of a key given in the entry are kept as they are.
    /^[ \t]/ {
      if (key == "signed-by:") { signed = signed "\n" $0; next }
      more = $0
      sub(/^[[:space:]]+/, "", more)
      if (key == "uris:") uris = uris " " more
      else if (key == "suites:") suites = suites " " more
      else if (key == "components:") comps = comps " " more
      next
    }
    { key = tolower($1); sub(/^[^:]*:[[:space:]]*/, ""); value = $0 }
    key == "types:" { types = value }
    key == "uris:" { uris = value }
    key == "suites:" { suites = value }
    key == "components:" { comps = value }
    key == "signed-by:" { signed = value }
    key == "enabled:" { enabled = tolower(value) }
    END { flush() }'
)
if [ -z "$wanted" ]; then
  echo "no enabled Debian entry for '$codename' in $apt_dir/sources*: cannot add source entries" >&2
  exit 1
fi
if [ ! -f "$deb_src" ] || [ "$(cat "$deb_src")" != "$wanted" ]; then
  printf '%s\n' "$wanted" | "${sudo_cmd[@]}" tee "$deb_src" >/dev/null
  "${sudo_cmd[@]}" apt-get update
fi

