#!/usr/bin/env bash
# Memory: valgrind memcheck over every test program of the suite (scripts/memcheck), then the
# file exports' peak memory for a 1 MiB and a 256 MiB file, which must not grow with the file:
# the file functions hold one chunk buffer and the key schedule, whatever the file's size.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
build=build/memcheck

echo "-- memcheck: configure and build"
quietly cmake --preset memcheck
quietly cmake --build --preset memcheck -j "$jobs"
echo "-- memcheck: every test program under valgrind"
scripts/memcheck "$build"

echo "-- peak memory of the file exports"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
measure() { "$build/tests/diamond2_file_peak_memory" "$1" "$folder"; }
afterCalls() { sed -E 's/.*, ([0-9]+) KiB after.*/\1/' <<<"$1"; }
smallRun=$(measure 1)
echo "$smallRun"
largeRun=$(measure 256)
echo "$largeRun"
small=$(afterCalls "$smallRun")
large=$(afterCalls "$largeRun")
# A file-sized buffer would add 256 MiB; allow a little for the allocator's own bookkeeping.
limit=1024
if [ $((large - small)) -gt "$limit" ]; then
  echo "peak memory grew with the file: $small KiB for 1 MiB, $large KiB for 256 MiB"
  exit 1
fi
echo "peak memory: $small KiB for 1 MiB, $large KiB for 256 MiB (at most $limit KiB apart)"
