# SPDX-License-Identifier: BSD-2-Clause
# Sourced by the scripts that build: how many jobs to run at once (DIAMOND2_JOBS, or one per
# processor) and a quiet way to run a step.
jobs=${DIAMOND2_JOBS:-$(nproc)}

# Runs a command with its output held back, and shows that output only when the command fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then cat "$log"; fi
  rm -f "$log"
  return "$status"
}

# Peak memory of the file exports (tests/filePeakMemory.c) for a file of $2 MiB, in the build
# folder $1, with scratch files in $3: prints its line, then sets peakBefore, peakEncrypting
# and peakDecrypting, the largest resident sizes in KiB before the calls and after each.
measurePeaks() {
  local line sizes
  line=$("$1/tests/diamond2_file_peak_memory" "$2" "$3")
  echo "$line"
  sizes=$(grep -o '[0-9]* KiB' <<<"$line" | tr -d ' KiB' | paste -sd ' ')
  read -r peakBefore peakEncrypting peakDecrypting <<<"$sizes"
}

# The default build, configured and built quietly: the suites that use its programs call it
# (scripts/test has built it already; a suite run on its own builds it here). Arguments are the
# targets, all when none.
buildDefault() {
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  quietly cmake --preset default
  quietly cmake --build --preset default -j "$jobs" "${targets[@]}"
}
