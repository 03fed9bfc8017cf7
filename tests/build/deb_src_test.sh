#!/usr/bin/env bash
# scripts/deb-src.sh against a made-up apt configuration: the source entries
# it writes (the release's enabled entries only, every keyring kept, a key
# given in the entry line by line), and the package lists updated once, when
# the file is new.
#   deb_src_test.sh <checkout>
set -euo pipefail
checkout=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
apt=$tmp/etc/apt
mkdir -p "$apt/sources.list.d" "$tmp/bin"
echo 'VERSION_CODENAME=bookworm' >"$tmp/os-release"

# Stand-ins for the system's programs: sudo runs its command, apt-get notes
# what it was asked.
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
printf '#!/bin/sh\necho "$*" >>"%s/apt-get.log"\n' "$tmp" >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/sudo" "$tmp/bin/apt-get"

cat >"$apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
# a comment inside the entry
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
 contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZf4AbBYJKwYBBAHaRw8BAQdA
 =abcd
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Enabled: no

Types: deb
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
SOURCES
cat >"$apt/sources.list.d/vendor.list" <<'LIST'
# a vendor's repository for this release
deb [arch=amd64 signed-by=/usr/share/keyrings/vendor.gpg] https://vendor.example/debian bookworm main
deb https://other.example/debian bullseye main
deb-src https://vendor.example/debian bookworm main
LIST

run() {
  PATH="$tmp/bin:$PATH" ORVIK_APT_DIR=$apt ORVIK_OS_RELEASE=$tmp/os-release \
    bash "$checkout/scripts/deb-src.sh"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run
written=$apt/sources.list.d/orvik-deb-src.sources
[ -f "$written" ] || fail "no $written"
expected=$(
  cat <<'EXPECTED'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZf4AbBYJKwYBBAHaRw8BAQdA
 =abcd
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: https://vendor.example/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg
EXPECTED
)
if [ "$(cat "$written")" != "$expected" ]; then
  diff <(echo "$expected") "$written" >&2 || true
  fail "the source entries differ from the expected ones (above)"
fi
[ "$(cat "$tmp/apt-get.log")" = "update" ] || fail "apt-get was asked: $(cat "$tmp/apt-get.log")"

# Run again with nothing changed: the file stays, no update.
run
[ "$(cat "$tmp/apt-get.log")" = "update" ] || fail "updated again: $(cat "$tmp/apt-get.log")"
echo "deb-src.sh: entries and keys as expected"
