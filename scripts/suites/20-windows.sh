#!/usr/bin/env bash
# The Windows suite, for each DLL: cross-builds the 32-bit DLL (the windows-x86 preset) and the
# 64-bit one (windows-x64) with their tests, each with mingw-w64, and runs them under wine, each
# in a wine prefix of its build. scripts/setup installs the cross compilers and wine first, or
# stops and says how.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
for preset in windows-x86 windows-x64; do
  echo "-- $preset"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
