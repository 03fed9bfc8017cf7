#!/usr/bin/env bash
# Checks the packages that `cmake --build BUILD --target package` made:
# unpacks each into a temporary folder, checks that the files a player needs
# are in it, that its entries have the fixed modes (folders and programs
# 0755, other files 0644, owned by root), and runs the program from it with
# --version, whose version must be the build's (CMAKE_PROJECT_VERSION in
# BUILD/CMakeCache.txt) and which must name the libcurl built with
# (ORVIK_CURL_VERSION there), as the .deb's description must.
#
#   check-packages.sh linux BUILD     the .deb and the .tar.gz
#   check-packages.sh windows BUILD   the .zip; orvik.exe runs under $WINE
set -euo pipefail
kind=$1
build=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
curl=$(sed -n 's/^ORVIK_CURL_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$curl" ] || { echo "no curl version in $build/CMakeCache.txt" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

fail() { echo "check-packages: $*" >&2; failed=1; }

need() {  # file...
  local f
  for f in "$@"; do [ -s "$f" ] || fail "missing in the package: ${f#"$tmp"/}"; done
}

# The first line that `program --version` printed must name the version and
# the libcurl.
check_version() {  # what, output
  local first=${2%%$'\n'*}
  first=${first%$'\r'}
  if [[ $first == "orvik $version "* && $first == *" libcurl $curl)" ]]; then
    echo "$1: $first"
  else
    fail "$1 --version printed '$first', wanted 'orvik $version (... libcurl $curl)'"
  fi
}

# Every entry of a listing ("mode owner/group name" per line) has the fixed
# mode for its kind and is root's.
check_modes() {  # what, listing
  local mode owner name bad=0
  while read -r mode owner name; do
    case $mode in
      d*) [ "$mode" = drwxr-xr-x ] || bad=1 ;;
      -*x*) [ "$mode" = -rwxr-xr-x ] || bad=1 ;;
      *) [ "$mode" = -rw-r--r-- ] || bad=1 ;;
    esac
    case $owner in root/root | 0/0 | -) ;; *) bad=1 ;; esac
    if ((bad)); then
      fail "$1: entry $name is $mode $owner"
      return
    fi
  done <<<"$2"
}

# Every library linked into either build is named in the notices.
check_notices() {  # file
  local name
  for name in "libcurl" "zlib" "wslay" "utf8proc" "{fmt}" "OpenSSL" "mingw-w64" \
    "winpthreads" "GCC RUNTIME LIBRARY EXCEPTION" "GNU GENERAL PUBLIC LICENSE"; do
    grep -qF "$name" "$1" || fail "the notices do not name $name"
  done
}

case $kind in
  linux)
    deb=$build/orvik_${version}_amd64.deb
    tgz=$build/orvik-$version-linux-x86_64.tar.gz
    need "$deb" "$tgz"
    depends=$(dpkg-deb -f "$deb" Depends)
    # libcurl is built in; OpenSSL, zlib and the C library come from the system.
    [[ $depends == *libssl3* && $depends == *zlib1g* && $depends == *libc6* &&
      $depends != *libcurl* ]] ||
      fail "the .deb's dependencies are not computed: '$depends'"
    [[ $(dpkg-deb -f "$deb" Recommends) == *ca-certificates* ]] ||
      fail "the .deb does not recommend ca-certificates"
    [[ $(dpkg-deb -f "$deb" Description) == *"libcurl $curl "* ]] ||
      fail "the .deb's description does not name libcurl $curl"
    listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
    check_modes "$(basename "$deb")" "$listing"
    listing=$(tar -tvzf "$tgz" | awk '{ print $1, $2, $6 }')
    check_modes "$(basename "$tgz")" "$listing"
    dpkg-deb -x "$deb" "$tmp/deb"
    need "$tmp/deb/usr/bin/orvik" "$tmp/deb/usr/share/doc/orvik/README.md" \
      "$tmp/deb/usr/share/doc/orvik/copyright"
    check_notices "$tmp/deb/usr/share/doc/orvik/copyright"
    check_version "$(basename "$deb")" "$("$tmp/deb/usr/bin/orvik" --version)"
    mkdir "$tmp/tgz"
    tar -xzf "$tgz" -C "$tmp/tgz"
    top=$tmp/tgz/orvik-$version-linux-x86_64
    need "$top/bin/orvik" "$top/share/doc/orvik/README.md" "$top/share/doc/orvik/copyright"
    check_version "$(basename "$tgz")" "$("$top/bin/orvik" --version)"
    ;;
  windows)
    zip=$build/orvik-$version-windows-x64.zip
    need "$zip"
    mkdir "$tmp/zip"
    (cd "$tmp/zip" && cmake -E tar xf "$zip")
    top=$tmp/zip/orvik-$version-windows-x64
    need "$top/orvik.exe" "$top/README.txt" "$top/NOTICES.txt"
    listing=$(python3 -c '
import stat, sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(stat.filemode(i.external_attr >> 16), "-", i.filename)' "$zip")
    check_modes "$(basename "$zip")" "$listing"
    check_notices "$top/NOTICES.txt"
    check_version "$(basename "$zip")" "$(${WINE:-wine} "$top/orvik.exe" --version </dev/null)"
    ;;
  *)
    echo "usage: check-packages.sh linux|windows BUILD" >&2
    exit 2
    ;;
esac
exit "$failed"
