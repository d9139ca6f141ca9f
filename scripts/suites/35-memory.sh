#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Memory: valgrind memcheck over every test program of the suite (scripts/memcheck), then the
# file exports' peak memory for a 1 MiB and a 256 MiB file, which must not grow with the file:
# the file functions hold one chunk buffer and the key schedule, whatever the file's size. Both
# run the default build's programs, which scripts/test has built already: valgrind needs no build
# of its own (a RelWithDebInfo build like the default one is all it reads).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
build=build/default

buildDefault
echo "-- memcheck: every test program under valgrind"
scripts/memcheck "$build"

echo "-- peak memory of the file exports"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
measurePeaks "$build" 1 "$folder"
small=("$peakEncrypting" "$peakDecrypting")
measurePeaks "$build" 256 "$folder"
large=("$peakEncrypting" "$peakDecrypting")
# A file-sized buffer would add 256 MiB; allow a little for the allocator's own bookkeeping.
limit=1024
grew=0
calls=(encrypting decrypting)
for i in 0 1; do
  if [ $((large[i] - small[i])) -gt "$limit" ]; then
    echo "peak memory grew with the file when ${calls[i]}: ${small[i]} KiB for 1 MiB, ${large[i]} KiB for 256 MiB"
    grew=1
  fi
done
[ "$grew" -eq 0 ]
echo "peak memory after encrypting: ${small[0]} KiB for 1 MiB, ${large[0]} KiB for 256 MiB;" \
  "after decrypting: ${small[1]} KiB and ${large[1]} KiB (at most $limit KiB apart)"
