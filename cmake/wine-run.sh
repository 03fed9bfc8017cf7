#!/bin/sh
# Runs a Windows test program under Wine for CTest: wine-run.sh WINE PROGRAM
# [ARGS...]. The program's output goes through a file, so that a process
# Wine starts beside it and keeps (a service, the desktop) cannot hold
# CTest's output pipe open after the program has ended.
wine=$1
shift
out=$(mktemp) || exit 1
"$wine" "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit "$status"
