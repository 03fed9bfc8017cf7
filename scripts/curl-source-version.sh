#!/usr/bin/env bash
# Prints the version of Debian's curl source package that the built-in
# libcurl is made from: the version of the system's installed libcurl4, so
# that orvik's libcurl is the one the distribution ships and patches (its
# archive and its security updates), never a higher version that some other
# repository happens to hold. Fails, saying why, when libcurl4 is not
# installed or the source index (apt-cache showsrc) has no source of that
# version.
set -euo pipefail

installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' libcurl4 2>/dev/null |
  awk '$1 == "ii" { print $2; exit }') || true
if [ -z "$installed" ]; then
  echo "curl-source-version: libcurl4 is not installed; its version names the curl source to build" >&2
  exit 1
fi
sources=$(apt-cache showsrc curl | sed -n 's/^Version: //p')
if ! grep -qxF -- "$installed" <<<"$sources"; then
  echo "curl-source-version: no curl source $installed (the installed libcurl4's) in the source" \
    "index, which has: $(echo $sources); an upgrade of libcurl4 (apt-get install libcurl4)" \
    "brings the version whose source the archive holds" >&2
  exit 1
fi
echo "$installed"
