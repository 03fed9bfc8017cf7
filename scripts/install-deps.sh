#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the fuzzer need,
# from Debian's packages only, and unpacks Debian's curl source package, which
# the Linux release build compiles into orvik as an HTTP-only static library
# (cmake/curl.cmake), into $ORVIK_SOURCE_CACHE/curl (default
# /var/cache/orvik-src/curl), with its version in curl/.orvik-version. The
# source is the one of the installed libcurl4's version
# (scripts/curl-source-version.sh). Safe to run again: apt-get skips what is
# there, and the curl source is fetched again only when the system's libcurl4
# is of another version (a security fix); the build then compiles libcurl
# again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config mold dpkg-dev
  libcurl4-openssl-dev libssl-dev openssl
  libfmt-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev nlohmann-json3-dev
  zlib1g-dev libwslay-dev
  clang libclang-rt-14-dev clang-format
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# apt checks the files it fetches against the archive's signed index.
bash scripts/deb-src.sh
cache=${ORVIK_SOURCE_CACHE:-/var/cache/orvik-src}
version=$(bash scripts/curl-source-version.sh)
if [ -f "$cache/curl/.orvik-version" ] && [ "$(cat "$cache/curl/.orvik-version")" = "$version" ]; then
  exit 0
fi
"${sudo_cmd[@]}" mkdir -p "$cache"
"${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache"
work=$(mktemp -d "$cache/curl.XXXXXX")
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  apt-get source --download-only "curl=$version" >/dev/null 2>&1 ||
    apt-get source --download-only "curl=$version"
  dpkg-source -x "curl_${version#*:}.dsc" curl >/dev/null
)
unpacked=$(dpkg-parsechangelog -l "$work/curl/debian/changelog" -S Version)
if [ "$unpacked" != "$version" ]; then
  echo "install-deps: asked for curl $version's source, unpacked $unpacked's" >&2
  exit 1
fi
echo "$version" >"$work/curl/.orvik-version"
rm -rf "$cache/curl"
mv "$work/curl" "$cache/curl"
echo "curl $version's source unpacked in $cache/curl"
