#!/usr/bin/env bash
# Writes packaging/NOTICES.txt: the libraries linked into orvik (Linux) and
# orvik.exe (Windows), each with its copyright and license text as Debian
# ships it (/usr/share/doc/<package>/copyright, the license texts it names
# from /usr/share/common-licenses). Run again when a library is added; the
# file is kept in the repository, so packaging needs no documentation
# packages. Needs the packages named below installed (install-deps.sh and
# install-windows-deps.sh bring them).
set -euo pipefail
cd "$(dirname "$0")/.."
out=packaging/NOTICES.txt

doc() {  # the first of the packages given whose copyright file exists
  local p
  for p in "$@"; do
    if [ -f "/usr/share/doc/$p/copyright" ]; then
      echo "/usr/share/doc/$p/copyright"
      return
    fi
  done
  echo "make-notices: no copyright file for $*" >&2
  exit 1
}

rule() { printf '\n%s\n' "========================================================================"; }

section() {  # title, where linked, file...
  local title=$1 where=$2
  shift 2
  rule
  printf '%s\n%s\n' "$title" "$where"
  rule
  local f
  for f in "$@"; do
    printf '\n[%s]\n\n' "$f"
    cat "$f"
  done
}

# GCC's runtime library exception, as the GCC copyright file quotes it.
gcc_exception() {
  awk '/^GCC RUNTIME LIBRARY EXCEPTION/ { on = 1 }
       on { print }
       on && /^requirements of the license of GCC\.$/ { exit }' "$(doc libstdc++6 gcc-12-base)"
}

{
  cat <<'HEAD'
Orvik: notices for the libraries it is built with

Orvik, copyright the Orvik developers.

The programs in Orvik's packages contain or link the libraries below. Each
section gives the library's copyright and license as its Debian package
states them (the path in brackets is where the text was taken from).

  library                      Linux (orvik)            Windows (orvik.exe)
  libcurl                      built in (static)        built in (static)
  zlib                         linked (shared)          built in (static)
  wslay                        linked (shared)          built in (static)
  utf8proc                     linked (shared)          built in (static)
  {fmt}                        built in (static)        built in (header-only)
  OpenSSL (libssl, libcrypto)  linked (shared)          not used
  mingw-w64 runtime and
    winpthreads                not used                 built in (static)
  GCC runtime (libstdc++,
    libgcc)                    built in (static)        built in (static)

The GCC runtime libraries are licensed under the GNU GPL version 3 with the
GCC Runtime Library Exception, version 3.1, both quoted below; the exception
lets programs compiled with GCC carry them under terms of their own.
HEAD
  section "libcurl" "Linux and Windows: built in (HTTP and HTTPS only)" "$(doc libcurl4 libcurl4-openssl-dev)"
  section "zlib" "Linux: shared library; Windows: built in" "$(doc zlib1g zlib1g-dev libz-mingw-w64-dev)"
  section "wslay" "Linux: shared library; Windows: built in" "$(doc libwslay1 libwslay-dev)"
  section "utf8proc" "Linux: shared library; Windows: built in" "$(doc libutf8proc2 libutf8proc-dev)"
  section "{fmt}" "Linux: built in; Windows: built in (header-only)" "$(doc libfmt9 libfmt-dev)"
  section "OpenSSL (libssl, libcrypto)" "Linux: shared libraries, for TLS and SHA-1" \
    "$(doc libssl3 libssl-dev)" /usr/share/common-licenses/Apache-2.0
  section "mingw-w64 runtime and winpthreads" "Windows: built in" \
    "$(doc mingw-w64-common mingw-w64-x86-64-dev)"
  rule
  printf '%s\n%s\n' "GCC runtime libraries (libstdc++, libgcc)" \
    "Linux and Windows: built in (static)"
  rule
  printf '\n[%s]\n\n' "$(doc libstdc++6 gcc-12-base)"
  gcc_exception
  printf '\n[%s]\n\n' /usr/share/common-licenses/GPL-3
  cat /usr/share/common-licenses/GPL-3
} >"$out"
echo "wrote $out ($(wc -l <"$out") lines)"
