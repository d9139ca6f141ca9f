#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Runs a Windows program under wine in a build's own prefix: the emulator of the Windows builds.
#   wineRun.sh [--exec] WINEPREFIX WINEARCH|- WINE PROGRAM [ARGUMENT...]  (- leaves the architecture to wine)
# With --exec the program takes this process's place once the prefix is there, its output goes
# out as it comes and the signals sent to this process reach it (as the tool's tests need it),
# and it is not started again.
# The prefix is made once, by one process: the builds' test discovery starts several programs at
# once, and wine started together on a prefix that does not exist yet makes it several times
# over, leaving a prefix in which a program now and then fails to start. And under a heavy load
# wine's launcher itself now and then fails to start a program that is there ("Application could
# not be started ... ShellExecuteEx failed"): the program never ran, so it is started again, at
# most twice more. Any other outcome is the program's own and stands.
set -u
replace=false
if [ "$1" = --exec ]; then
    replace=true
    shift
fi
WINEPREFIX=$1
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
if [ "$2" != - ]; then
    WINEARCH=$2
    export WINEARCH
fi
wine=$3
shift 3

if [ ! -e "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/system.reg" ]; then
            "$wine" wineboot --init </dev/null >/dev/null 2>&1
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if $replace; then
    exec "$wine" "$@"
fi
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
attempt=1
while :; do
    status=0
    "$wine" "$@" >"$output" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || [ "$attempt" -ge 3 ] || ! grep -q "ShellExecuteEx failed" "$output" "$errors"; then
        break
    fi
    attempt=$((attempt + 1))
    echo "wineRun.sh: wine could not start $1; starting it again" >&2
done
cat "$output"
cat "$errors" >&2
exit "$status"
