#!/bin/sh
# Runs one test program with the bench's screen at another scaling: the Wine prefix's LogPixels,
# which each new program reads as it starts, so the one prefix and wineserver serve every pass.
# The prefix goes back to 100 % afterwards, also when the program fails or is stopped.
#   at_dpi.sh BENCH STATE DPI PROGRAM [ARGS...]
set -u
bench=$1 state=$2 dpi=$3; shift 3
key='HKCU\Control Panel\Desktop'
restore() { "$bench" "$state" run reg delete "$key" /v LogPixels /f >/dev/null 2>&1; }
trap 'restore; exit 130' INT TERM
"$bench" "$state" run reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || {
    echo "could not set LogPixels to $dpi"; exit 1; }
"$bench" "$state" run "$@"
status=$?
restore
exit $status
