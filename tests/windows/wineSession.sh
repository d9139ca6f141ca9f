#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# One wine session for a whole test run: "start" brings up a wineserver and the prefix's
# services detached from the test's output, so that ctest need not wait for them after every
# test program; "stop" ends them.
#   wineSession.sh start|stop WINEPREFIX WINE WINESERVER [WINEARCH]
set -eu
action=$1
WINEPREFIX=$2
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
wine=$3
wineserver=$4
# A 64-bit build's prefix must be made 64-bit, whatever wine would default to.
if [ -n "${5:-}" ]; then
    WINEARCH=$5
    export WINEARCH
fi
case "$action" in
start)
    # Persistent, but gone a minute after its last client should the run be cut short.
    # The prefix itself is made under the lock that the emulator (cmake/wineRun.sh) takes.
    mkdir -p "$WINEPREFIX"
    # A server may linger from the build's test discovery; a second one would not start.
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -p60 </dev/null >/dev/null 2>&1
    flock "$WINEPREFIX.lock" "$wine" wineboot </dev/null >/dev/null 2>&1
    ;;
stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop WINEPREFIX WINE WINESERVER [WINEARCH]" >&2
    exit 2
    ;;
esac
