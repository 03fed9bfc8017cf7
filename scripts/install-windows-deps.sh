#!/usr/bin/env bash
# Installs the Windows cross toolchain and Wine from Debian's packages, and
# builds, once, what Debian has no mingw package for into a cache outside the
# clone that later runs reuse:
#
#   $ORVIK_MINGW_CACHE (default /var/cache/orvik-mingw)
#     include/ lib/        libcurl (Schannel, HTTP only), utf8proc, libwslay, GoogleTest,
#                          {fmt} headers (used header-only)
#     share/orvik/curl-source-version
#                          the version of the curl source libcurl is made from
#     stamp                the recipe version the cache was built with, and
#                          the curl source's version
#
# libcurl is made from the source of the installed libcurl4's version
# (scripts/curl-source-version.sh), as the Linux build's is. Safe to run
# again: a cache whose stamp matches is left alone; a security update of
# libcurl4 builds it again. Every build
# step takes the machine-wide build lock.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=${ORVIK_MINGW_CACHE:-/var/cache/orvik-mingw}
recipe=4  # bump when the recipe below changes
lock=${ORVIK_BUILD_LOCK:-/tmp/orvik-build.lock}
jobs=${ORVIK_JOBS:-2}
host=x86_64-w64-mingw32

packages=(
  cmake ninja-build pkg-config make dpkg-dev zip
  g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev
  googletest libfmt-dev python3 libcurl4
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Source entries for Debian's source packages (apt-get source below).
bash scripts/deb-src.sh

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

curl_version=$(bash scripts/curl-source-version.sh)
stamp="$recipe curl $curl_version"
if [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$stamp" ]; then
  exit 0
fi

"${sudo_cmd[@]}" mkdir -p "$cache"
"${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache"
rm -rf "$cache"/{include,lib,share,stamp}
mkdir -p "$cache/include" "$cache/lib/pkgconfig"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# {fmt}: header-only, so only the headers are needed.
cp -r /usr/include/fmt "$cache/include/"

# libcurl with Windows' own TLS (Schannel), static, HTTP(S) only.
(
  cd "$work"
  apt-get source --download-only "curl=$curl_version" >/dev/null 2>&1 ||
    apt-get source --download-only "curl=$curl_version"
  dpkg-source -x "curl_${curl_version#*:}.dsc" curl >/dev/null
  cd curl
  flock "$lock" ./configure --host=$host --prefix="$cache" \
    --with-schannel --without-openssl --disable-shared --enable-static \
    --disable-dict --disable-file --disable-ftp --disable-gopher --disable-imap \
    --disable-ldap --disable-ldaps --disable-mqtt --disable-pop3 --disable-rtsp \
    --disable-smb --disable-smtp --disable-telnet --disable-tftp \
    --disable-manual --disable-docs --disable-ntlm --disable-alt-svc \
    --without-libpsl --without-zlib --without-brotli --without-zstd \
    --without-nghttp2 --without-libidn2 --without-librtmp --without-libssh2 \
    >"$work/curl-configure.log" || { tail -50 "$work/curl-configure.log"; exit 1; }
  flock "$lock" make -j"$jobs" -C lib >/dev/null
  make -C lib install >/dev/null
  make -C include install >/dev/null
  make install-pkgconfigDATA >/dev/null
  # The source's version, for orvik --version (cmake/curl.cmake).
  mkdir -p "$cache/share/orvik"
  echo "$curl_version" >"$cache/share/orvik/curl-source-version"
)

# utf8proc: one C file.
(
  cd "$work"
  apt-get source --download-only utf8proc >/dev/null 2>&1 || apt-get source --download-only utf8proc
  dpkg-source -x utf8proc_*.dsc utf8proc >/dev/null
  cd utf8proc
  flock "$lock" $host-gcc-posix -O2 -DUTF8PROC_STATIC -c utf8proc.c -o utf8proc.o
  $host-ar rcs "$cache/lib/libutf8proc.a" utf8proc.o
  cp utf8proc.h "$cache/include/"
  version=$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')
  cat >"$cache/lib/pkgconfig/libutf8proc.pc" <<PC
prefix=$cache
Name: libutf8proc
Description: UTF8 processing (static, mingw)
Version: $version
Libs: -L\${prefix}/lib -lutf8proc
Cflags: -I\${prefix}/include -DUTF8PROC_STATIC
PC
)

# libwslay (WebSocket framing): its C files, compiled as they are into a
# static library; the version header is made from its template. The source
# is Debian's wslay package; where the archive lacks its files (some mirrors
# carry only its description), the same release (1.1.1) as Debian's aria2
# source package ships it in deps/wslay.
(
  cd "$work"
  if apt-get source --download-only wslay >/dev/null 2>&1 &&
    dpkg-source -x wslay_*.dsc wslay >/dev/null 2>&1; then
    src=wslay
  else
    apt-get source --download-only aria2 >/dev/null 2>&1 || apt-get source --download-only aria2
    tar -xzf aria2_*.orig.tar.gz --wildcards '*/deps/wslay/*'
    src=$(echo aria2-*/deps/wslay)
  fi
  cd "$src/lib"
  version=$(sed -n 's/^AC_INIT(\[wslay\], *\[\([^]]*\)\].*/\1/p' ../configure.ac)
  [ -n "$version" ] || { echo "wslay: no version in $src/configure.ac"; exit 1; }
  sed "s/@PACKAGE_VERSION@/$version/" includes/wslay/wslayver.h.in >includes/wslay/wslayver.h
  for c in *.c; do
    flock "$lock" $host-gcc-posix -O2 -DHAVE_WINSOCK2_H -Iincludes -I. -c "$c" -o "${c%.c}.o"
  done
  $host-ar rcs "$cache/lib/libwslay.a" ./*.o
  mkdir -p "$cache/include/wslay"
  cp includes/wslay/wslay.h includes/wslay/wslayver.h "$cache/include/wslay/"
)

# GoogleTest and GoogleMock from the sources Debian installs.
flock "$lock" cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DORVIK_MINGW_CACHE="$cache" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$cache" -Dgtest_disable_pthreads=OFF >/dev/null
flock "$lock" cmake --build "$work/gtest" -j"$jobs" >/dev/null
cmake --install "$work/gtest" >/dev/null

echo "$stamp" >"$cache/stamp"
echo "Windows dependencies built in $cache"
