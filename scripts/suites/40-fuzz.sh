#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the libFuzzer targets (the fuzz preset: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, DIAMOND2_FUZZ_SECONDS (30 when
# unset), as many at once as there are jobs, so that each has a processor for all its time.
# Each run starts from the target's seed corpus in fuzz/corpus/<target>/ and keeps what
# it learns in a scratch folder. A finding (crash, broken property, leak, timeout, memory
# exhaustion) fails the suite and is copied into the target's corpus as regression-<finding>,
# where the replay test of the ordinary build runs it from then on.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
seconds=${DIAMOND2_FUZZ_SECONDS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- fuzz: configure and build"
quietly cmake --preset fuzz
quietly cmake --build --preset fuzz -j "$jobs"

# One target's run, its log and exit status left in its scratch folder.
fuzzTarget() {
  local target=$1 program=$2 status=0
  mkdir -p "$work/$target/learned" "$work/$target/findings" "$work/$target/tmp"
  TMPDIR="$work/$target/tmp" "$program" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
    "$work/$target/learned" "fuzz/corpus/$target" >"$work/$target/log" 2>&1 || status=$?
  echo "$status" >"$work/$target/status"
}

# The configure lists the targets, each with its program: "target path" a line.
mapfile -t listed <build/fuzz/fuzz/fuzzTargets.txt
running=0
for line in "${listed[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzzTarget "${line%% *}" "${line#* }" &
  running=$((running + 1))
done
wait

failed=0
passed=0
for line in "${listed[@]}"; do
  target=${line%% *}
  status=$(cat "$work/$target/status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")
  # None when a finding came before the first coverage line.
  coverage=$(grep -o 'cov: [0-9]*' "$work/$target/log" | tail -n 1 || true)
  findings=("$work/$target/findings"/*)
  if [ "$status" -ne 0 ] || [ -e "${findings[0]}" ]; then
    failed=$((failed + 1))
    echo "fuzz $target: FAILED after ${executions:-?} executions (exit $status)"
    tail -n 60 "$work/$target/log"
    for finding in "${findings[@]}"; do
      [ -e "$finding" ] || continue
      cp "$finding" "fuzz/corpus/$target/regression-$(basename "$finding")"
      echo "kept as fuzz/corpus/$target/regression-$(basename "$finding"): fix the fault and commit it"
    done
  else
    passed=$((passed + 1))
    echo "fuzz $target: ${executions:-?} executions in ${seconds} s, $coverage, no finding"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
