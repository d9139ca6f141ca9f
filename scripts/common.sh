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
