#!/usr/bin/env bash
# The Windows suite, for each DLL: cross-builds the 32-bit DLL (the windows-x86 preset) and the
# 64-bit one (windows-x64) with their tests, each with mingw-w64, and runs them under wine, each
# in a wine prefix of its build. Then makes the release zip of both (scripts/windows-zip does
# the same) and checks what it holds. scripts/setup installs the cross compilers and wine
# first, or stops and says how.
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
echo "-- the release zip"
rm -rf build/windows-zip
quietly cmake -DX86=build/windows-x86 -DX64=build/windows-x64 -DOUTPUT_FOLDER=build/windows-zip -P cmake/windowsZip.cmake
cmake -DZIP="$(echo build/windows-zip/diamond2-*-windows.zip)" -DWINEPREFIX_x86="$PWD/build/windows-x86/wine-prefix" \
  -DWINEPREFIX_x64="$PWD/build/windows-x64/wine-prefix" -P tests/windows/checkWindowsZip.cmake
