#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Windows suite, for each DLL: cross-builds the 32-bit DLL (the windows-x86 preset) and the
# 64-bit one (windows-x64) with their tests and diamond2.exe, each with mingw-w64, and runs them
# under wine, each in a wine prefix of its build; the tool's tests are the default build's Linux
# program (tests/tool/), which starts that build's diamond2.exe under wine. Then holds both DLLs
# to the .so's bytes over one set of inputs (tests/clients/exportDigest.c). Then makes the release zip (scripts/windows-zip, which makes the
# .NET package it holds too) and checks it as its users meet it (tests/windows/checkWindowsZip.cmake).
# scripts/setup installs the cross compilers, wine, LLVM's tools and mono first, or stops and
# says how.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
buildDefault diamond2_tool_tests
for preset in windows-x86 windows-x64; do
  echo "-- $preset"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "-- the same bytes from the .so and both DLLs"
buildDefault diamond2_export_digest
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
so=$(build/default/tests/diamond2_export_digest "$work")
echo ".so: $so"
for architecture in x86 x64; do
  build=build/windows-$architecture
  prefixArchitecture=-
  [ "$architecture" = x64 ] && prefixArchitecture=win64
  dll=$(WINEPATH="Z:$PWD/$build/src" sh cmake/wineRun.sh "$PWD/$build/wine-prefix" "$prefixArchitecture" wine \
    "$build/tests/windows/diamond2_export_digest.exe" "Z:$work" | tr -d '\r')
  echo "$architecture: $dll"
  if [ "$dll" != "$so" ]; then
    echo "the $architecture DLL's bytes differ from the .so's" >&2
    exit 1
  fi
done
echo "-- the release zip"
rm -rf build/windows-zip
quietly scripts/windows-zip
cmake -DZIP="$(echo build/windows-zip/diamond2-*-windows.zip)" -DWINEPREFIX_x86="$PWD/build/windows-x86/wine-prefix" \
  -DWINEPREFIX_x64="$PWD/build/windows-x64/wine-prefix" -P tests/windows/checkWindowsZip.cmake
