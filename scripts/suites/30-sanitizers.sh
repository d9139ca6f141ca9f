#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer (LeakSanitizer
# included), then under ThreadSanitizer: the sanitize and tsan presets. A test whose program is
# not built with the sanitizer (a client that loads the library into python or into a C program
# it compiles) runs under AddressSanitizer with its runtime preloaded, without the leak check of
# that foreign host program. ThreadSanitizer's runtime cannot be preloaded into such a program
# (it crashes at start), so under tsan those single-threaded clients are left out, by name.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test

# The tests of a configured build whose program does not carry the given runtime, one name a line.
hostedTests() {
  ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, os, subprocess, sys
runtime = sys.argv[1]
for test in json.load(sys.stdin)["tests"]:
    program = (test.get("command") or [""])[0]
    linked = subprocess.run(["ldd", program], capture_output=True, text=True).stdout if os.path.isfile(program) else ""
    if runtime not in linked:
        print(test["name"])
' "$2"
}

# ThreadSanitizer needs a fixed memory layout, which some kernels' address randomisation breaks
# ("unexpected memory mapping"); its tests run without that randomisation where it may be turned off.
fixedLayout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixedLayout=(setarch "$(uname -m)" -R); fi

for preset in sanitize tsan; do
  echo "-- $preset: configure and build"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = sanitize ]; then runtime=libasan.so; run=(); else runtime=libtsan.so; run=("${fixedLayout[@]}"); fi
  mapfile -t hosted < <(hostedTests "build/$preset" "$runtime")
  pattern=$(printf '%s\n' "${hosted[@]}" | sed '/^$/d; s/[][\\.^$*+?(){}|]/\\&/g; s/.*/^&$/' | paste -sd '|')
  echo "-- $preset: the suite"
  if [ -n "$pattern" ]; then
    "${run[@]}" ctest --preset "$preset" -j "$jobs" -E "$pattern"
    if [ "$preset" = tsan ]; then
      echo "-- $preset: not run, their host programs cannot carry ThreadSanitizer: ${hosted[*]}"
      continue
    fi
    echo "-- $preset: clients in programs of their own, with $runtime preloaded: ${hosted[*]}"
    LD_PRELOAD=$(g++ -print-file-name="$runtime") \
      ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure -R "$pattern"
  else
    "${run[@]}" ctest --preset "$preset" -j "$jobs"
  fi
done
