#!/usr/bin/env bash
# scripts/curl-source-version.sh with made-up package states: the curl
# source to build is the installed libcurl4's version, also when the source
# index holds higher ones; a libcurl4 that is missing, only remembered
# (removed, its configuration kept) or of a version the index lacks is an
# error.
#   curl_source_version_test.sh <checkout>
set -euo pipefail
checkout=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
# dpkg-query prints $tmp/dpkg; apt-cache showsrc prints $tmp/showsrc.
printf '#!/bin/sh\ncat "%s/dpkg"\n' "$tmp" >"$tmp/bin/dpkg-query"
printf '#!/bin/sh\n[ "$*" = "showsrc curl" ] || exit 100\ncat "%s/showsrc"\n' "$tmp" \
  >"$tmp/bin/apt-cache"
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/apt-cache"

index=$'Package: curl\nVersion: 8.14.1-2~bpo12+1\n\nPackage: curl\nVersion: 7.88.1-10+deb12u5\n\nPackage: curl\nVersion: 7.88.1-10+deb12u15\n'
failed=0
check() {  # name, dpkg-query output, showsrc output, wanted output ("" for an error)
  printf '%s' "$2" >"$tmp/dpkg"
  printf '%s' "$3" >"$tmp/showsrc"
  local got status=0
  got=$(PATH="$tmp/bin:$PATH" bash "$checkout/scripts/curl-source-version.sh" 2>"$tmp/err") ||
    status=$?
  if [ -n "$4" ]; then
    [ "$status" -eq 0 ] && [ "$got" = "$4" ] && return 0
    echo "FAIL $1: printed '$got' (status $status, $(cat "$tmp/err")), wanted '$4'" >&2
  else
    [ "$status" -ne 0 ] && [ -z "$got" ] && [ -s "$tmp/err" ] && return 0
    echo "FAIL $1: printed '$got' (status $status), wanted an error" >&2
  fi
  failed=1
}

check "installed security update" $'ii  7.88.1-10+deb12u15\n' "$index" 7.88.1-10+deb12u15
check "installed older point release" $'ii  7.88.1-10+deb12u5\n' "$index" 7.88.1-10+deb12u5
check "two architectures installed" $'ii  7.88.1-10+deb12u15\nii  7.88.1-10+deb12u15\n' "$index" \
  7.88.1-10+deb12u15
check "not installed" "" "$index" ""
check "removed, configuration kept" $'rc  7.88.1-10+deb12u15\n' "$index" ""
check "installed version not in the index" $'ii  7.88.1-10+deb12u16\n' "$index" ""
check "no source index" $'ii  7.88.1-10+deb12u15\n' "" ""
exit "$failed"
