#!/usr/bin/env bash
# The Windows suite: cross-builds the 32-bit DLL and its tests with mingw-w64 (the windows-x86
# preset) and runs them under wine. scripts/setup installs the cross compiler and wine first,
# or stops and says how.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
quietly cmake --preset windows-x86
quietly cmake --build --preset windows-x86 -j "$jobs"
ctest --preset windows-x86 -j "$jobs"
