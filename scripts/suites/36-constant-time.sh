#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Constant time: the block transforms through every interface with the data and the key
# schedule's tables marked secret (tests/constantTime), each block path forced in turn. The
# SSSE3, AVX2 and one-block table paths run under valgrind's memcheck, from the default build;
# the AVX-512 paths (with and without GFNI), which valgrind cannot run, in the msan preset's
# build (clang's MemorySanitizer), with the table path again to show that this build sees it.
# Every vector path must give no report in any case; the table path must give reports in every
# case.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test

buildDefault diamond2_constant_time
echo "-- msan: configure and build"
quietly cmake --preset msan
quietly cmake --build --preset msan -j "$jobs"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0

# One run: the tool's name, the program, the path, then the command before the program (valgrind,
# or an environment). The program's own verdict, and for memcheck its log as well: empty on a
# vector path, not empty on the table path.
check() {
  local tool=$1 program=$2 path=$3 status=0 started=$SECONDS
  shift 3
  local out="$logs/$tool-$path.out" log="$logs/$tool-$path.log"
  "$@" "$program" "$path" >"$out" 2>"$log" || status=$?
  if [ "$status" -eq 3 ]; then
    echo "$tool, $path path: not run, $(tail -n 1 "$out" | sed 's/^[^:]*: //')"
    return
  fi
  if [ "$tool" = memcheck ] && [ "$status" -eq 0 ]; then
    if [ "$path" = portable ] && [ ! -s "$log" ]; then
      echo "memcheck printed no report on the table path"
      status=1
    elif [ "$path" != portable ] && [ -s "$log" ]; then
      echo "memcheck printed reports on the $path path"
      status=1
    fi
  fi
  echo "$(tail -n 1 "$out") in $((SECONDS - started)) s"
  if [ "$status" -ne 0 ]; then
    grep -v ' ok$' "$out" | head -n 40 || true
    echo "-- the first reports:"
    head -n 60 "$log"
    failed=1
  fi
}

memcheck=(valgrind --tool=memcheck -q --error-limit=no --leak-check=no --num-callers=12)
for path in portable ssse3 avx2; do
  check memcheck build/default/tests/constantTime/diamond2_constant_time "$path" "${memcheck[@]}"
done
# The table path's reports, expected in every case, go unsymbolized: symbolizing each would
# take most of the suite's time.
check msan build/msan/tests/constantTime/diamond2_constant_time portable env MSAN_OPTIONS=symbolize=0
for path in avx512 avx512-gfni; do
  check msan build/msan/tests/constantTime/diamond2_constant_time "$path"
done
[ "$failed" -eq 0 ]
